// Requests no page sends: each is refused with a 4xx and a JSON message, or
// the connection is closed, and nothing is stored.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "serve/store/result_store.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

// One altered request and the refusal it must get. The change is a plain function pointer, so the
// lambdas in the table cannot capture; what they need, such as the second participant's session,
// comes in as an argument.
struct Hostile {
    const char* name;
    // What is posted: the valid result changed, and the headers.
    void (*change)(json& body, httplib::Headers& headers, const Session& other);
    int status;
    // The code expected under "error" in the JSON answer, which tells apart refusals that share a
    // status.
    const char* error;
};

// Headers is a multimap, so emplace adds a second entry and does not replace the first. A case
// that wants another value has to erase the old one first.
void eraseHeader(httplib::Headers& headers, const char* name) { headers.erase(name); }

const Hostile hostileResults[] = {
    {"UnknownKey", [](json& body, httplib::Headers&, const Session&) { body["grade"] = "A"; }, 422, "invalid_result"},
    {"MissingKey", [](json& body, httplib::Headers&, const Session&) { body.erase("end_time"); }, 422,
     "invalid_result"},
    {"TrialAsText", [](json& body, httplib::Headers&, const Session&) { body["trial"] = "1"; }, 422, "invalid_result"},
    {"NegativeRecords", [](json& body, httplib::Headers&, const Session&) { body["records"] = -1; }, 422,
     "invalid_result"},
    {"BadBase64", [](json& body, httplib::Headers&, const Session&) { body["recording"] = "AAAA$AAA"; }, 422,
     "invalid_result"},
    {"UnpaddedBase64",
     [](json& body, httplib::Headers&, const Session&) {
         std::string text = body["recording"];
         body["recording"] = text.substr(0, text.size() - 1);
     },
     422, "invalid_result"},
    {"HashOfOtherBytes",
     [](json& body, httplib::Headers&, const Session&) { body["sha256"] = sha256Hex(trajectory(4)); }, 422,
     "invalid_result"},
    {"RecordsNotTheBytes", [](json& body, httplib::Headers&, const Session&) { body["records"] = 6; }, 422,
     "invalid_result"},
    {"AnotherParticipant",
     [](json& body, httplib::Headers&, const Session& other) { body["participant"] = other.participant; }, 422,
     "invalid_result"},
    {"AnotherParticipantsAttempt",
     [](json& body, httplib::Headers& headers, const Session& other) {
         headers = other.bearer();
         headers.emplace("Idempotency-Key", body["result_id"].get<std::string>());
         body["participant"] = other.participant;
     },
     422, "unknown_attempt"},
    {"UnknownTrial", [](json& body, httplib::Headers&, const Session&) { body["trial"] = 9; }, 422, "invalid_result"},
    // What the page says of the viewer is held to the trial.
    {"ViewportNotTheTrials", [](json& body, httplib::Headers&, const Session&) { body["viewport"]["x"] = 9; }, 422,
     "invalid_result"},
    {"OptionsOfAnotherViewport", [](json& body, httplib::Headers&, const Session&) { body["options"][4] = "-W201"; },
     422, "invalid_result"},
    {"OptionsOfAnotherTile", [](json& body, httplib::Headers&, const Session&) { body["options"][0] = "T5"; }, 422,
     "invalid_result"},
    {"OptionsReplayingInAnExploreTrial",
     [](json& body, httplib::Headers&, const Session&) {
         body["options"].back() = "-L" + body["recording_name"].get<std::string>();
     },
     422, "invalid_result"},
    {"OptionsOfAnotherRecording",
     [](json& body, httplib::Headers&, const Session&) { body["options"].back() = "-SR0000099.TRJ"; }, 422,
     "invalid_result"},
    {"AnEndReasonOfTheLabOnly",
     [](json& body, httplib::Headers&, const Session&) {
         body["end_reason"] = "operator";
         body["complete"] = false;
     },
     422, "invalid_result"},
    {"UnknownKeyWithinAnObject",
     [](json& body, httplib::Headers&, const Session&) { body["tick_delays"]["median_ms"] = 1.0; }, 422,
     "invalid_result"},
    {"PointerInputOfNoKnownKind",
     [](json& body, httplib::Headers&, const Session&) { body["pointer_input"] = "locked; touch"; }, 422,
     "invalid_result"},
    {"MissingKeyWithinAnObject", [](json& body, httplib::Headers&, const Session&) { body["window"].erase("height"); },
     422, "invalid_result"},
    {"UnknownAttemptId", [](json& body, httplib::Headers&, const Session&) { body["attempt_id"] = "made-up"; }, 422,
     "unknown_attempt"},
    {"CompleteWhenInterrupted",
     [](json& body, httplib::Headers&, const Session&) { body["end_reason"] = "interrupted"; }, 422, "invalid_result"},
    {"NoIdempotencyKey",
     [](json&, httplib::Headers& headers, const Session&) { eraseHeader(headers, "Idempotency-Key"); }, 400,
     "no_idempotency_key"},
    {"KeyNotTheResultId",
     [](json&, httplib::Headers& headers, const Session&) {
         eraseHeader(headers, "Idempotency-Key");
         headers.emplace("Idempotency-Key", newResultId());
     },
     422, "invalid_result"},
    {"NoSession", [](json&, httplib::Headers& headers, const Session&) { eraseHeader(headers, "Authorization"); }, 401,
     "no_session"},
    {"AttemptIdWithNul",
     [](json& body, httplib::Headers&, const Session&) {
         body["attempt_id"] = body["attempt_id"].get<std::string>() + std::string(1, '\0') + "x";
     },
     422, "unknown_attempt"},
    {"UnknownSession",
     [](json&, httplib::Headers& headers, const Session&) {
         eraseHeader(headers, "Authorization");
         headers.emplace("Authorization", "Bearer " + std::string(64, 'a'));
     },
     401, "no_session"},
};

// The results the store holds, looked at as the export does.
int storedResults(const OnlineStudy& study) {
    int count = 0;
    // Only the callback for results counts. The participants and open attempts that SetUp creates
    // are passed over, so 0 means that no result was stored.
    serve::openResultStore(study.databaseUrl())
        ->exportRows({[](const serve::Participant&) {}, [&](const serve::StoredResult&) { ++count; },
                      [](const serve::AttemptRow&) {}});
    return count;
}

// Gives each test a new server with two participants, both with a started attempt. The requests
// can then name sessions and attempts that really exist, and a refusal comes from the change made
// to them.
class HostileRequests : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<RunningServer>(study_);
        session_ = openSession(*server_, "P01");
        other_ = openSession(*server_, "P02");
        attempt_ = startAttempt(*server_, session_, 1);
        startAttempt(*server_, other_, 1);
    }

    // Declared before server_, so it is destroyed after it: the server has ended by the time its
    // study goes.
    OnlineStudy study_;
    std::unique_ptr<RunningServer> server_;
    Session session_;
    Session other_;
    Attempt attempt_;
};

TEST_F(HostileRequests, ResultsThatAreRefused) {
    for (const Hostile& hostile : hostileResults) {
        SCOPED_TRACE(hostile.name);
        // Built anew for each case, so that one case's change does not reach the next.
        json body = resultBody(session_, attempt_, trajectory(5));
        httplib::Headers headers = session_.bearer();
        // Set before the change is applied, so a case can remove or replace the header. The cases
        // that edit only the body leave a matching key behind.
        headers.emplace("Idempotency-Key", body["result_id"].get<std::string>());
        hostile.change(body, headers, other_);
        const Answer answer = server_->post("/api/results", body.dump(), headers);
        EXPECT_EQ(answer.status, hostile.status) << answer.body;
        EXPECT_EQ(answer.parsed().at("error"), hostile.error);
        EXPECT_FALSE(answer.parsed().at("message").get<std::string>().empty());
    }
    EXPECT_EQ(storedResults(study_), 0);
}

TEST_F(HostileRequests, BodiesThatAreNoResult) {
    // The headers below belong to this valid result, so session and key are in order and the body
    // alone is at fault.
    const std::string valid = resultBody(session_, attempt_, trajectory(5)).dump();
    httplib::Headers headers = session_.bearer();
    headers.emplace("Idempotency-Key", json::parse(valid).at("result_id").get<std::string>());
    // 0: the server may close the connection while the body is still sent.
    const struct {
        const char* name;
        std::string body;
        int status;
        // False unless an entry sets it, so the other entries must get a real answer.
        bool mayClose = false;
    } bodies[] = {
        {"Truncated", valid.substr(0, valid.size() / 2), 400},
        {"Empty", "", 400},
        {"NotAnObject", "[1, 2, 3]", 422},
        {"DeeplyNested", std::string(100000, '[') + std::string(100000, ']'), 422},
        {"OverTheStudysLimit", "{\"recording\": \"" + std::string(4 * 1024 * 1024, 'A') + "\"}", 413},
        {"OverTheConnectionsLimit", std::string(5 * 1024 * 1024, ' '), 413, true},
    };
    for (const auto& hostile : bodies) {
        SCOPED_TRACE(hostile.name);
        const Answer answer = server_->post("/api/results", hostile.body, headers);
        // When the connection was closed there is no status and no JSON to look at, so the checks
        // below are skipped.
        if (hostile.mayClose && answer.status == 0) continue;
        EXPECT_EQ(answer.status, hostile.status) << answer.body.substr(0, 200);
        EXPECT_TRUE(answer.parsed().contains("error"));
    }
    EXPECT_EQ(storedResults(study_), 0);
}

TEST_F(HostileRequests, TextThatIsNoUtf8IsRefusedAndNeverSentBack) {
    const json valid = resultBody(session_, attempt_, trajectory(5));
    std::string body = valid.dump();
    const std::string agent = "\"user_agent\":\"";
    body.insert(body.find(agent) + agent.size(), "\xC3\x28\xFF");
    httplib::Headers headers = session_.bearer();
    headers.emplace("Idempotency-Key", valid["result_id"].get<std::string>());
    const Answer answer = server_->post("/api/results", body, headers);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.body.find('\xFF'), std::string::npos);
    EXPECT_NO_THROW(answer.parsed());
    EXPECT_EQ(storedResults(study_), 0);
}

TEST_F(HostileRequests, AHeartbeatWithAMadeUpTokenHasNoSession) {
    const Answer answer = server_->post("/api/heartbeat", "{}", {{"Authorization", "Bearer " + std::string(64, 'b')}});
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.parsed().at("error"), "no_session");
}

TEST_F(HostileRequests, OversizedHeadersCloseTheConnection) {
    // Goes through raw, which sends the text as it stands and returns whatever comes back before
    // the connection closes.
    const std::string answer =
        server_->raw("GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(20 * 1024, 'a') + "\r\n\r\n");
    // An empty answer passes as well, since closing without a word is allowed; only a 200 fails.
    EXPECT_FALSE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 100);
}

TEST_F(HostileRequests, ASlowClientIsCutOffWithinTheDeadline) {
    // The deadlines of a second, instead of ten, so that the test waits less.
    const RunningServer quick(study_, {"--connection-deadlines-ms", "1000"});
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(quick.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "POST /api/results HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a');
    const auto start = std::chrono::steady_clock::now();
    bool cut = false;
    for (const char byte : request) {
        if (::send(socket, &byte, 1, MSG_NOSIGNAL) != 1) {
            cut = true;
            break;
        }
        // A byte a second; anything the server sends back, or its closing, ends it.
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, 1000) > 0) {
            cut = true;
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    }
    ::close(socket);
    EXPECT_TRUE(cut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(storedResults(study_), 0);
}

}  // namespace
}  // namespace serve_test
