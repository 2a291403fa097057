#include "serve_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "serve/store/result_store.h"
#include "study_model/result_schema.h"

namespace serve_test {

using namespace testing_support;

std::string Answer::header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

namespace {

// The lines the server prints at start, until the admin link, the last.
std::vector<std::string> startLines(int descriptor, int child) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find("admin: ") == std::string::npos || text.back() != '\n') {
        pollfd entry{descriptor, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline || ::poll(&entry, 1, 200) < 0) {
            throw std::runtime_error("mosaic-serve did not start: " + text);
        }
        char buffer[512];
        const ssize_t count = (entry.revents & (POLLIN | POLLHUP)) ? ::read(descriptor, buffer, sizeof buffer) : -1;
        if (count == 0) throw std::runtime_error("mosaic-serve ended at start (pid " + std::to_string(child) + ")");
        if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

Answer answerOf(const httplib::Result& result) {
    Answer answer;
    if (result) {
        answer.status = result->status;
        answer.body = result->body;
        answer.headers = result->headers;
    }
    return answer;
}

// The study's first start, as its operator makes it: the SQLite database
// the server is to use does not exist yet.
bool firstStart(const OnlineStudy& study, const std::vector<std::string>& more) {
    std::string url = study.databaseUrl();
    const auto given = std::find(more.begin(), more.end(), "--database");
    if (given != more.end() && given + 1 != more.end()) url = *(given + 1);
    return url.starts_with("sqlite:") && !std::filesystem::exists(url.substr(std::string("sqlite:").size()));
}

httplib::Client clientFor(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    return client;
}

}  // namespace

RunningServer::RunningServer(const OnlineStudy& study, const std::vector<std::string>& more,
                             std::map<std::string, std::string> environment)
    : arguments_{"run", study.study().string(), "--web", study.web().string()},
      environment_(std::move(environment)),
      folder_(study.folder.path()) {
    arguments_.insert(arguments_.end(), more.begin(), more.end());
    launch("127.0.0.1:0", firstStart(study, more));
}

void RunningServer::launch(const std::string& listen, bool first) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    std::vector<std::string> arguments = arguments_;
    arguments.insert(arguments.begin() + 2, {"--listen", listen});
    if (first) arguments.emplace_back("--create-database");
    child_ = startProgramWithOutput(MOSAIC_SERVE_BINARY, folder_, arguments, environment_, ends[1],
                                    folder_ / "server-errors.txt");
    ::close(ends[1]);
    try {
        startOutput_ = startLines(ends[0], child_);
        for (const std::string& line : startOutput_) {
            if (line.starts_with("listening on 127.0.0.1:")) port_ = std::stoi(line.substr(line.rfind(':') + 1));
            if (line.starts_with("admin token")) adminToken_ = line.substr(line.rfind(' ') + 1);
        }
    } catch (...) {
        ::close(ends[0]);
        ::kill(child_, SIGKILL);
        waitForExit(child_);
        child_ = -1;
        throw;
    }
    ::close(ends[0]);
}

void RunningServer::kill() {
    ::kill(child_, SIGKILL);
    waitForExit(child_);
    child_ = -1;
}

void RunningServer::start() { launch("127.0.0.1:" + std::to_string(port_), false); }

RunningServer::~RunningServer() {
    if (child_ < 0) return;
    ::kill(child_, SIGTERM);
    waitForExit(child_);
}

Answer RunningServer::get(const std::string& path, const httplib::Headers& headers) const {
    return answerOf(clientFor(port_).Get(path, headers));
}

Answer RunningServer::post(const std::string& path, const std::string& body, const httplib::Headers& headers,
                           const std::string& type) const {
    return answerOf(clientFor(port_).Post(path, headers, body, type));
}

int connectFrom(int port, const std::string& from) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

std::string rawExchange(int port, const std::string& request, const std::string& from, bool halfClose) {
    const int socket = connectFrom(port, from);
    std::string answer;
    if (socket >= 0 &&
        ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        if (halfClose) {
            ::shutdown(socket, SHUT_WR);
        } else {
            const timeval wait{2, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        }
        char buffer[4096];
        for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }
    if (socket >= 0) ::close(socket);
    return answer;
}

std::string RunningServer::raw(const std::string& request) const { return rawExchange(port_, request); }

namespace {

int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(socket);
    return ntohs(address.sin_port);
}

}  // namespace

CaddyFront::CaddyFront(const RunningServer& server) : port_(freePort()) {
    folder_.writeFile("Caddyfile", "{\n\tadmin off\n\tauto_https off\n}\nhttp://:" + std::to_string(port_) +
                                       " {\n\tbind 127.0.0.1\n"
                                       "\theader Strict-Transport-Security \"max-age=31536000; includeSubDomains\"\n"
                                       "\trequest_body {\n\t\tmax_size 5MB\n\t}\n"
                                       "\treverse_proxy 127.0.0.1:" +
                                       std::to_string(server.port()) + "\n}\n");
    const std::map<std::string, std::string> environment{{"XDG_DATA_HOME", (folder_ / "data").string()},
                                                         {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                                                         {"HOME", folder_.path().string()}};
    const int out = ::open((folder_ / "caddy-out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    child_ = startProgramWithOutput("/usr/bin/caddy", folder_.path(),
                                    {"run", "--config", (folder_ / "Caddyfile").string(), "--adapter", "caddyfile"},
                                    environment, out, folder_ / "caddy-errors.txt");
    ::close(out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (raw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("caddy did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

CaddyFront::~CaddyFront() {
    ::kill(child_, SIGTERM);
    waitForExit(child_);
}

RunResult runServe(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
    return runProgram(MOSAIC_SERVE_BINARY, directory, arguments, {});
}

Session openSession(const RunningServer& server, const std::string& participant) {
    return begunSession(
        server, server.post("/api/session", json{{"participant", participant}, {"parameters", json::object()}}.dump()));
}

Session begunSession(const RunningServer& server, const Answer& answer) {
    if (answer.status != 200) throw std::runtime_error("session refused: " + answer.body);
    const json body = answer.parsed();
    Session session{body.at("session"), body.at("participant"), {}, body.at("study").at("result").dump()};
    const Answer begun = server.post("/api/begin", "{}", session.bearer());
    if (begun.status != 200) throw std::runtime_error("begin refused: " + begun.body);
    session.order = begun.parsed().at("order").get<std::vector<int>>();
    return session;
}

Attempt startAttempt(const RunningServer& server, const Session& session, int position) {
    const int trial = session.order.at(static_cast<std::size_t>(position - 1));
    const Answer answer =
        server.post("/api/attempts", json{{"trial", trial}, {"position", position}}.dump(), session.bearer());
    if (answer.status != 200) throw std::runtime_error("attempt refused: " + answer.body);
    const json body = answer.parsed();
    return {trial,
            position,
            body.at("attempt"),
            body.at("attempt_id"),
            body.at("recording_name"),
            body.at("viewer_arguments")};
}

std::string base64(const Bytes& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string newResultId() {
    static std::mt19937_64 random(std::random_device{}());
    const std::uint64_t high = random();
    const std::uint64_t low = random();
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFF),
                  static_cast<unsigned>(0x8000 | (low >> 48 & 0x3FFF)),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

json resultBody(const Session& session, const Attempt& attempt, const std::optional<Bytes>& recording, bool complete) {
    const bool small = attempt.trial == 2;
    const json viewport = {{"width", small ? 120 : 200}, {"height", small ? 100 : 160}, {"x", 8}, {"y", 20}};
    const json description = json::parse(session.result);
    const auto recordBytes = description.at("record_bytes").get<std::size_t>();
    json body = study::emptyPageResult(description);
    body.update({{"result_id", newResultId()},
                 {"participant", session.participant},
                 {"trial", attempt.trial},
                 {"position", attempt.position},
                 {"attempt", attempt.attempt},
                 {"attempt_id", attempt.attemptId},
                 {"data_set", "EARTH"},
                 {"data_set_number", 0},
                 {"mode", "explore"},
                 {"viewport", viewport},
                 {"options",
                  {"T1", "T2", "T3", "T4", "-W" + viewport["width"].dump(), "-H" + viewport["height"].dump(), "-X8",
                   "-Y20", "-S" + attempt.recordingName}},
                 {"start_time", "2026-12-20T21:04:05.123Z"},
                 {"end_time", "2026-12-20T21:05:06.456Z"},
                 {"wall_seconds", 61.333},
                 {"instructions_seconds", 2.5},
                 {"exit_code", complete ? json(0) : json(nullptr)},
                 {"status", complete ? json(0) : json(nullptr)},
                 {"end_reason", complete ? "participant" : "interrupted"},
                 {"complete", complete},
                 {"records", recording ? recording->size() / recordBytes : 0},
                 {"recording_name", attempt.recordingName},
                 {"recording", recording ? json(base64(*recording)) : json(nullptr)},
                 {"sha256", recording ? json(sha256Hex(*recording)) : json(nullptr)},
                 {"user_agent", "Mozilla/5.0 (test)"},
                 {"window", {{"width", 1280}, {"height", 800}}},
                 {"pointer_input", "locked"},
                 {"tick_delays", {{"count", 100}, {"mean_ms", 1.5}, {"p99_ms", 4.0}, {"max_ms", 6.25}}}});
    if (const auto missing = study::missingPageKeys(description, body); !missing.empty()) {
        throw std::runtime_error("the harness gives no \"" + missing.front() + "\" of the server's result");
    }
    return body;
}

Answer postResult(const RunningServer& server, const Session& session, const json& body) {
    httplib::Headers headers = session.bearer();
    headers.emplace("Idempotency-Key", body.value("result_id", ""));
    return server.post("/api/results", body.dump(), headers);
}

std::int64_t storedResults(const std::string& databaseUrl) {
    std::int64_t count = 0;
    const serve::Progress progress = serve::openResultStore(databaseUrl)->progress(0);
    for (const auto* counts : {&progress.completeResultsPerTrial, &progress.incompleteResultsPerTrial}) {
        for (const auto& [trial, results] : *counts) count += results;
    }
    return count;
}

}  // namespace serve_test
