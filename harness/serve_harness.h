// Studies put online by the real build/mosaic-serve in temporary folders,
// and requests to it over loopback with cpp-httplib's client.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mosaic_run.h"
#include "online_study.h"
#include "test_files.h"

namespace serve_test {

using nlohmann::json;
using testing_support::Bytes;
using testing_support::sha256Hex;
using testing_support::TempDir;

struct Answer {
    int status = 0;  // 0: the connection closed without an answer
    std::string body;
    httplib::Headers headers;
    json parsed() const { return json::parse(body); }
    std::string header(const std::string& name) const;
};

// build/mosaic-serve run on the study, on a free port of 127.0.0.1, until the
// object goes (SIGTERM).
class RunningServer {
public:
    // environment: variables the server runs with beside PATH.
    explicit RunningServer(const OnlineStudy& study, const std::vector<std::string>& more = {},
                           std::map<std::string, std::string> environment = {});
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return port_; }
    // The first start of a study whose SQLite database does not exist yet
    // passes --create-database. Ends the server at once, as a crash would
    // (SIGKILL); start() runs it again on the same port with the same
    // options, as a restart: without --create-database.
    void kill();
    void start();
    // As printed at the first start; empty when the database had one.
    const std::string& adminToken() const { return adminToken_; }
    // The lines the last start printed, up to the admin's address.
    const std::vector<std::string>& startOutput() const { return startOutput_; }
    int pid() const { return child_; }

    Answer get(const std::string& path, const httplib::Headers& headers = {}) const;
    Answer post(const std::string& path, const std::string& body, const httplib::Headers& headers = {},
                const std::string& type = "application/json") const;
    // The raw bytes sent on a fresh connection, and what came back until it closed.
    std::string raw(const std::string& request) const;

private:
    void launch(const std::string& listen, bool first);

    std::vector<std::string> arguments_;
    std::map<std::string, std::string> environment_;
    std::filesystem::path folder_;
    int child_ = -1;
    int port_ = 0;
    std::string adminToken_;
    std::vector<std::string> startOutput_;
};

// The raw bytes sent on a fresh connection to the port of 127.0.0.1 (from
// the source address given), and what came back until it closed.
// A proxy may take the end of what is sent as the client leaving: with
// halfClose false the sending side stays open, and the wait for the answer
// ends after 2 s.
std::string rawExchange(int port, const std::string& request, const std::string& from = "127.0.0.1",
                        bool halfClose = true);
// A socket connected to the port of 127.0.0.1 from the source address; -1 when refused.
int connectFrom(int port, const std::string& from);

// Debian's caddy in front of a server with README's configuration (plain
// HTTP on a free port of 127.0.0.1 instead of TLS), until the object goes.
class CaddyFront {
public:
    explicit CaddyFront(const RunningServer& server);
    ~CaddyFront();
    CaddyFront(const CaddyFront&) = delete;
    CaddyFront& operator=(const CaddyFront&) = delete;
    int port() const { return port_; }
    std::string raw(const std::string& request, const std::string& from = "127.0.0.1") const {
        return rawExchange(port_, request, from, false);
    }

private:
    TempDir folder_;
    int child_ = -1;
    int port_ = 0;
};

// build/mosaic-serve run to its end, for the runs it refuses.
testing_support::RunResult runServe(const std::filesystem::path& directory, const std::vector<std::string>& arguments);

// A participant's session and the attempts it starts.
struct Session {
    std::string token;
    std::string participant;
    std::vector<int> order;
    std::string result;  // the study's result description, as JSON text: the page's keys and the record's size
    httplib::Headers bearer() const { return {{"Authorization", "Bearer " + token}}; }
};
// A session of the participant, begun: their order drawn.
Session openSession(const RunningServer& server, const std::string& participant);
// The session of the server's answer to POST /api/session, begun.
Session begunSession(const RunningServer& server, const Answer& answer);

struct Attempt {
    int trial = 0;
    int position = 0;
    int attempt = 0;
    std::string attemptId;
    std::string recordingName;
    std::vector<std::string> viewerArguments;  // as the server starts the page's viewer
};
Attempt startAttempt(const RunningServer& server, const Session& session, int position);

std::string base64(const Bytes& bytes);
std::string newResultId();

// Every key the page sends, for the attempt with this recording: ended by
// the participant, or interrupted by a reload (no exit code, no status).
json resultBody(const Session& session, const Attempt& attempt, const std::optional<Bytes>& recording,
                bool complete = true);
Answer postResult(const RunningServer& server, const Session& session, const json& body);

// How many results the study's database holds, read through the store.
std::int64_t storedResults(const std::string& databaseUrl);

}  // namespace serve_test
