// Participants posting results to mosaic-serve as the page does, many at
// once: each opens a session, starts an attempt at every position of its
// order and delivers a result with a real recording, asking again with the
// page's pauses (a second, doubling to a minute) after no answer, a time-out
// or a 5xx, under the same result_id, until the server answers. Prints a
// JSON report: what was delivered, the server's answers, the rate and the
// latencies, the study as the server described it, and the delivered result
// ids, so that a test can hold the database to them.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/sha256.h"
#include "common/tool_error.h"
#include "study_model/result_schema.h"
#include "study_model/trial_results.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Settings {
    std::string server;
    std::filesystem::path recordings;
    int participants = 10;
    int clients = 10;
    std::string prefix = "L";
    int firstPauseMs = 1000;
    int longestPauseMs = 60000;
    int requestTimeoutSeconds = 20;
    int giveUpSeconds = 600;
    int trialMs = 0;  // between an attempt's start and its result, as a participant plays the trial
    std::optional<std::filesystem::path> report;
};

// A file made ready once, so that encoding and hashing stay out of the measured time. bytes is the
// raw size before base64, from which resultBody works out the record count: 75672 bytes are 9459
// records of 8.
struct Recording {
    std::string base64;
    std::string sha256;
    std::size_t bytes = 0;
};

// What the clients saw, summed up under one lock.
struct Tally {
    std::mutex mutex;
    std::int64_t created = 0;
    std::int64_t repeated = 0;
    std::int64_t conflicts = 0;
    std::int64_t refused = 0;
    std::int64_t undelivered = 0;
    std::int64_t retries = 0;
    std::map<std::string, std::int64_t> retryCauses;  // what the request before each retry met
    std::vector<double> latenciesMs;
    std::vector<std::string> delivered;
    std::vector<std::string> problems;
    std::string study;  // as the first session described it, JSON text
};

std::string base64(const std::vector<std::uint8_t>& bytes) {
    // Four characters for every three bytes begun, so 4 bytes take 8. EVP_EncodeBlock also writes
    // a null after the text, which falls on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::vector<Recording> readRecordings(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".TRJ") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Recording> recordings;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        recordings.push_back({base64(bytes), tool::sha256Hex(bytes), bytes.size()});
    }
    if (recordings.empty()) throw tool::InputError("no .TRJ recordings in " + folder.string());
    return recordings;
}

// A version 4 UUID, as the page draws one.
std::string drawUuid() {
    std::uint8_t bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random numbers");
    // The high four bits of byte 6 hold the version, so 0xab becomes 0x4b; the top two bits of
    // byte 8 hold the variant, so 0xff becomes 0xbf.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string uuid;
    char pair[3];
    for (int index = 0; index < 16; ++index) {
        // Dashes before these bytes give the groups of 8, 4, 4, 4 and 12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10) uuid += '-';
        std::snprintf(pair, sizeof pair, "%02x", bytes[index]);
        uuid += pair;
    }
    return uuid;
}

// 2026-12-20T21:04:05.123Z
struct Answer {
    int status = 0;  // 0: no answer (connection, time-out)
    std::string text;
    std::string failure;  // why there was no answer
    json body() const { return json::parse(text, nullptr, false); }
    bool transient() const { return status == 0 || status >= 500 || status == 408 || status == 429; }
    bool ok() const { return status >= 200 && status < 300; }
};

class Participant {
public:
    Participant(const Settings& settings, const std::vector<Recording>& recordings, Tally& tally, int number)
        : settings_(settings),
          recordings_(recordings),
          tally_(tally),
          id_(settings.prefix + std::to_string(number)),
          http_(settings.server),
          deadline_(Clock::now() + std::chrono::seconds(settings.giveUpSeconds)) {
        http_.set_connection_timeout(settings.requestTimeoutSeconds, 0);
        http_.set_read_timeout(settings.requestTimeoutSeconds, 0);
        http_.set_write_timeout(settings.requestTimeoutSeconds, 0);
        http_.set_keep_alive(true);
        // As browsers do: a request's headers and body go out at once.
        http_.set_tcp_nodelay(true);
        // Each participant from an address of its own, as the reverse proxy
        // in front of a study names it; a server that trusts no proxy
        // ignores the header.
        http_.set_default_headers(
            {{"X-Forwarded-For", "10." + std::to_string(number >> 16 & 0xFF) + "." +
                                     std::to_string(number >> 8 & 0xFF) + "." + std::to_string(number & 0xFF)}});
    }

    void run() {
        if (!openSession()) return;
        const json& order = session_.at("order");
        for (std::size_t position = session_.at("position").get<std::size_t>(); position <= order.size(); ++position) {
            int trial = order.at(position - 1).get<int>();
            std::optional<json> attempt = startAttempt(trial, static_cast<int>(position));
            if (!attempt) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(settings_.trialMs));
            const std::optional<json> result = resultBody(trial, static_cast<int>(position), *attempt);
            if (!result) return;
            deliver(*result);
        }
    }

private:
    Answer post(const std::string& path, const std::string& text, const httplib::Headers& headers) {
        auto result = http_.Post(path, headers, text, "application/json; charset=utf-8");
        Answer answer;
        if (!result) {
            answer.failure = httplib::to_string(result.error());
            return answer;
        }
        answer.status = result->status;
        answer.text = result->body;
        return answer;
    }

    httplib::Headers sessionHeaders() const { return {{"Authorization", "Bearer " + token_}}; }

    // Asks until the answer is not transient, or gives up at the deadline.
    // retryAlso: answers that this request waits out as well (a lease held by
    // the session whose answer was lost).
    // The body is written out once, before the first request, as the page
    // holds its result's text: a latency is the server's and the network's.
    std::optional<Answer> askUntilAnswered(const std::string& path, const std::string& body,
                                           const std::function<httplib::Headers()>& headers,
                                           const std::function<bool(const Answer&)>& retryAlso) {
        int pause = settings_.firstPauseMs;
        std::mt19937 jitter(std::random_device{}());
        for (;;) {
            Answer answer = post(path, body, headers());
            if (!answer.transient() && !retryAlso(answer)) return answer;
            if (Clock::now() + std::chrono::milliseconds(pause) > deadline_) return std::nullopt;
            {
                std::lock_guard lock(tally_.mutex);
                ++tally_.retries;
                ++tally_.retryCauses[path + ": " +
                                     (answer.status == 0 ? "no answer (" + answer.failure + ")"
                                                         : std::to_string(answer.status) + " " + answer.text)];
            }
            // Up to a tenth more, so that clients cut off together do not
            // all come back at the same moment.
            int spread = std::uniform_int_distribution<int>(0, pause / 10)(jitter);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause + spread));
            pause = std::min(pause * 2, settings_.longestPauseMs);
        }
    }

    bool openSession() {
        auto answer = askUntilAnswered(
            "/api/session", json{{"participant", id_}, {"parameters", json::object()}}.dump(),
            [] { return httplib::Headers{}; }, [](const Answer& refusal) { return refusal.status == 409; });
        if (!answer || !answer->ok()) {
            problem("no session for " + id_ + (answer ? ": " + answer->text : ": no answer"));
            return false;
        }
        session_ = answer->body();
        token_ = session_.at("session").get<std::string>();
        {
            std::lock_guard lock(tally_.mutex);
            if (tally_.study.empty()) tally_.study = session_.at("study").dump();
        }
        for (const json& trial : session_.at("study").at("trial")) trials_[trial.at("trial").get<int>()] = trial;
        return !session_.at("order").is_null() || begin();
    }

    // As the page does before the first trial: the participant's order is
    // drawn when they begin.
    bool begin() {
        auto answer = askUntilAnswered(
            "/api/begin", "{}", [this] { return sessionHeaders(); }, [](const Answer&) { return false; });
        if (!answer || !answer->ok()) {
            problem("no beginning for " + id_ + (answer ? ": " + answer->text : ": no answer"));
            return false;
        }
        session_["order"] = answer->body().at("order");
        return true;
    }

    std::optional<json> startAttempt(int trial, int position) {
        for (;;) {
            auto answer = askUntilAnswered(
                "/api/attempts", json{{"trial", trial}, {"position", position}}.dump(),
                [this] { return sessionHeaders(); }, [](const Answer&) { return false; });
            if (answer && answer->ok()) return answer->body();
            // The lease went while the server was away: take it again.
            if (answer && answer->status == 409 && openSession()) continue;
            problem("no attempt for " + id_ + (answer ? ": " + answer->text : ": no answer"));
            return std::nullopt;
        }
    }

    // Nothing when the server's result has a key this client does not fill.
    std::optional<json> resultBody(int trial, int position, const json& attempt) {
        const Recording& recording = recordings_[recordingIndex_++ % recordings_.size()];
        const json& described = trials_.at(trial);
        std::string now = study::utcNow();
        const json& description = session_.at("study").at("result");
        json body = study::emptyPageResult(description);
        body.update({{"result_id", drawUuid()},
                     {"participant", session_.at("participant")},
                     {"trial", trial},
                     {"position", position},
                     {"attempt", attempt.at("attempt")},
                     {"attempt_id", attempt.at("attempt_id")},
                     {"data_set", described.at("data_set")},
                     {"data_set_number", 1},
                     {"mode", described.at("mode")},
                     {"viewport", described.at("viewport")},
                     {"options", attempt.at("viewer_arguments")},
                     {"start_time", now},
                     {"end_time", now},
                     {"wall_seconds", 60.0},
                     {"instructions_seconds", 2.5},
                     {"exit_code", 0},
                     {"status", 0},
                     {"end_reason", "participant"},
                     {"complete", true},
                     {"records", recording.bytes / description.at("record_bytes").get<std::size_t>()},
                     {"recording_name", attempt.at("recording_name")},
                     {"recording", recording.base64},
                     {"sha256", recording.sha256},
                     {"user_agent", "serve_load_client"},
                     {"window", {{"width", 1280}, {"height", 800}}},
                     {"pointer_input", "locked"},
                     {"tick_delays", {{"count", 0}, {"mean_ms", nullptr}, {"p99_ms", nullptr}, {"max_ms", nullptr}}}});
        if (const auto missing = study::missingPageKeys(description, body); !missing.empty()) {
            problem("this client gives no \"" + missing.front() + "\" of the server's result");
            return std::nullopt;
        }
        return body;
    }

    void deliver(const json& result) {
        const std::string id = result.at("result_id").get<std::string>();
        const std::string text = result.dump();
        Clock::time_point started = Clock::now();
        auto answer = askUntilAnswered(
            "/api/results", text,
            [this, &id] {
                httplib::Headers headers = sessionHeaders();
                headers.emplace("Idempotency-Key", id);
                return headers;
            },
            [](const Answer&) { return false; });
        double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        std::lock_guard lock(tally_.mutex);
        if (!answer) {
            ++tally_.undelivered;
            tally_.problems.push_back("result " + id + " of " + id_ + " undelivered by the deadline");
        } else if (answer->ok()) {
            (answer->status == 201 ? tally_.created : tally_.repeated) += 1;
            tally_.latenciesMs.push_back(milliseconds);
            tally_.delivered.push_back(id);
        } else if (answer->status == 409) {
            ++tally_.conflicts;
            tally_.problems.push_back("result " + id + ": conflict " + answer->text);
        } else {
            ++tally_.refused;
            tally_.problems.push_back("result " + id + ": " + std::to_string(answer->status) + " " + answer->text);
        }
    }

    // Takes the lock itself, so it must not be called with the mutex held. That is why deliver
    // adds to the problems directly.
    void problem(const std::string& text) {
        std::lock_guard lock(tally_.mutex);
        ++tally_.undelivered;
        tally_.problems.push_back(text);
    }

    const Settings& settings_;
    const std::vector<Recording>& recordings_;
    Tally& tally_;
    std::string id_;
    // One client for all of the participant's requests, so that keep-alive can reuse the
    // connection.
    httplib::Client http_;
    Clock::time_point deadline_;
    json session_;
    std::string token_;
    // Descriptions by trial number, since the order gives numbers and not places in the study's
    // list.
    std::map<int, json> trials_;
    std::size_t recordingIndex_ = 0;
};

// Picks the nearest measured value, without interpolating. For 200 values, 0.99 gives 0.99 * 199 =
// 197.01, so index 197 of the sorted list. The vector is a copy, so sorting leaves the caller's
// order alone; an empty one gives 0.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

// Posts every participant's results, prints the report and returns 0 when
// every result was delivered and taken.
int runLoad(const Settings& settings) {
    // A connection the server closed while a request was being written is a
    // failed request to ask again, not the end of the client.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<Recording> recordings = readRecordings(settings.recordings);
    Tally tally;
    std::atomic<int> next = 0;
    Clock::time_point started = Clock::now();
    std::vector<std::thread> clients;
    clients.reserve(static_cast<std::size_t>(settings.clients));
    for (int client = 0; client < settings.clients; ++client) {
        clients.emplace_back([&] {
            for (int number; (number = next++) < settings.participants;) {
                try {
                    Participant(settings, recordings, tally, number + 1).run();
                } catch (const nlohmann::json::exception& error) {
                    std::lock_guard lock(tally.mutex);
                    ++tally.undelivered;
                    tally.problems.push_back(settings.prefix + std::to_string(number + 1) +
                                             ": an answer of an unexpected shape: " + error.what());
                }
            }
        });
    }
    for (std::thread& client : clients) client.join();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    json report = {{"created", tally.created},
                   {"repeated", tally.repeated},
                   {"conflicts", tally.conflicts},
                   {"refused", tally.refused},
                   {"undelivered", tally.undelivered},
                   {"retries", tally.retries},
                   {"retry_causes", tally.retryCauses},
                   {"seconds", seconds},
                   {"results_per_second", static_cast<double>(tally.created + tally.repeated) / seconds},
                   {"latency_ms",
                    {{"p50", percentile(tally.latenciesMs, 0.50)},
                     {"p99", percentile(tally.latenciesMs, 0.99)},
                     {"max", percentile(tally.latenciesMs, 1.0)}}},
                   {"problems", tally.problems},
                   {"study", tally.study.empty() ? json(nullptr) : json::parse(tally.study)},
                   {"delivered", tally.delivered}};
    if (settings.report) {
        std::ofstream(*settings.report) << report.dump(1) << '\n';
    }
    report.erase("delivered");
    report.erase("study");
    std::cout << report.dump(1) << '\n';
    return tally.undelivered + tally.conflicts + tally.refused == 0 ? 0 : 1;
}

tool::CommandRun addOptions(CLI::App& program) {
    auto settings = std::make_shared<Settings>();
    const auto atLeastOne = CLI::Range(1, std::numeric_limits<int>::max());
    program.add_option("--server", settings->server, "the server's address, http://HOST:PORT")->required();
    program.add_option("--recordings", settings->recordings, "a folder of .TRJ recordings to post")
        ->required()
        ->check(CLI::ExistingDirectory);
    program.add_option("--participants", settings->participants, "participants in all")
        ->capture_default_str()
        ->check(atLeastOne);
    program.add_option("--clients", settings->clients, "participants at once")
        ->capture_default_str()
        ->check(atLeastOne);
    program.add_option("--prefix", settings->prefix, "the start of every participant id")->capture_default_str();
    program.add_option("--first-pause-ms", settings->firstPauseMs, "the first pause before asking again")
        ->capture_default_str()
        ->check(atLeastOne);
    program.add_option("--longest-pause-ms", settings->longestPauseMs, "the longest pause before asking again")
        ->capture_default_str();
    program.add_option("--request-timeout", settings->requestTimeoutSeconds, "seconds a request may take")
        ->capture_default_str();
    program.add_option("--give-up-after", settings->giveUpSeconds, "seconds before a result is given up")
        ->capture_default_str();
    program.add_option("--trial-ms", settings->trialMs, "milliseconds each trial is played before its result")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    program.add_option("--report", settings->report, "a file for the report with the delivered result ids");
    return [settings] { return runLoad(*settings); };
}

}  // namespace

int main(int argc, char** argv) {
    return tool::runCommand(argc, argv, {"serve_load_client", "participants posting results to mosaic-serve at once"},
                            addOptions);
}
