// The participants' API end to end: sessions and their leases, attempts,
// results stored once, and the completion code at the end.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>

#include "common/sha256.h"
#include "serve_harness.h"
#include "study_model/result_schema.h"

namespace serve_test {
namespace {

TEST(Session, RunsEveryTrialToTheCompletionCode) {
    OnlineStudy study;
    study.writeStudy("order = \"random\"\n",
                     "\n[online]\ncompletion_url = \"https://panel.example.org/done?cc={code}\"\n");
    const RunningServer server(study);
    const Answer opened = server.post("/api/session", R"({"participant": "P01", "parameters": {"PROLIFIC_PID": "x"}})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const json session = opened.parsed();
    EXPECT_EQ(session.at("participant"), "P01");
    EXPECT_EQ(session.at("position"), 1);
    EXPECT_EQ(session.at("heartbeat_seconds"), 10);
    EXPECT_EQ(session.at("attempts"), json::object());
    EXPECT_TRUE(session.at("order").is_null());  // drawn when the participant begins
    const json& trials = session.at("study").at("trial");
    ASSERT_EQ(trials.size(), 2u);
    EXPECT_EQ(trials[1].at("viewport"), (json{{"width", 120}, {"height", 100}, {"x", 8}, {"y", 20}}));
    EXPECT_EQ(trials[0].at("instructions"), "Look around.");
    EXPECT_EQ(session.at("study").at("data"), "/data/");
    // The result's keys, record size, tick and end reasons as the study
    // model states them.
    EXPECT_EQ(session.at("study").at("result"), study::resultDescription());

    Session participant{session.at("session"), "P01", {}, session.at("study").at("result").dump()};
    const Answer begun = server.post("/api/begin", "{}", participant.bearer());
    ASSERT_EQ(begun.status, 200) << begun.body;
    participant.order = begun.parsed().at("order").get<std::vector<int>>();
    std::vector<int> order = participant.order;
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(begun.parsed().at("position"), 1);
    EXPECT_EQ(server.post("/api/heartbeat", "", participant.bearer()).status, 200);
    std::set<std::string> names;
    for (int position = 1; position <= 2; ++position) {
        const Attempt attempt = startAttempt(server, participant, position);
        EXPECT_EQ(attempt.attempt, 1);
        EXPECT_TRUE(std::regex_match(attempt.recordingName, std::regex("R[0-9]{7}\\.TRJ")));
        names.insert(attempt.recordingName);
        // The viewer's arguments as mosaic-study starts it for the trial.
        const json body = resultBody(participant, attempt, trajectory(12));
        EXPECT_EQ(json(attempt.viewerArguments), body.at("options"));
        const Answer stored = postResult(server, participant, body);
        ASSERT_EQ(stored.status, 201) << stored.body;
        const json answer = stored.parsed();
        EXPECT_EQ(answer.at("stored"), true);
        EXPECT_EQ(answer.at("complete"), position == 2);
        if (position == 1) {
            EXPECT_TRUE(answer.at("completion_code").is_null());
            const json status = server.get("/api/status", participant.bearer()).parsed();
            EXPECT_EQ(status.at("position"), 2);
            EXPECT_EQ(status.at("complete"), false);
        } else {
            const std::string code = answer.at("completion_code");
            EXPECT_FALSE(code.empty());
            EXPECT_EQ(answer.at("completion_url"), "https://panel.example.org/done?cc=" + code);
            const json status = server.get("/api/status", participant.bearer()).parsed();
            EXPECT_EQ(status.at("complete"), true);
            EXPECT_EQ(status.at("completion_code"), code);
        }
    }
    EXPECT_EQ(names.size(), 2u);
}

TEST(Session, ResultsAreStoredOnceByTheirId) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session session = openSession(server, "P01");
    const Attempt attempt = startAttempt(server, session, 1);
    json body = resultBody(session, attempt, trajectory(5));
    EXPECT_EQ(postResult(server, session, body).status, 201);
    // The same body, its keys in another order, is the same result.
    const std::string reordered = json::parse(body.dump()).dump(2);
    httplib::Headers headers = session.bearer();
    headers.emplace("Idempotency-Key", body.at("result_id").get<std::string>());
    EXPECT_EQ(server.post("/api/results", reordered, headers).status, 200);
    body["wall_seconds"] = 12.0;
    const Answer conflict = postResult(server, session, body);
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.parsed().at("error"), "conflict");
}

// The stored body and hash of a result, read from the study's SQLite file.
std::pair<std::string, std::string> storedBodyAndHash(const OnlineStudy& study, const std::string& resultId) {
    const std::string path = study.databaseUrl().substr(std::string("sqlite:").size());
    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT body, body_sha256 FROM results WHERE result_id = ?", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, resultId.c_str(), -1, SQLITE_TRANSIENT);
    std::pair<std::string, std::string> stored;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        stored = {reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                  reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))};
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return stored;
}

// Whatever form of JSON a body takes, its hash is of its parsed text written
// compactly (what tells a repeat from a conflict, also for results stored by
// earlier servers), and the body is kept as that text without the recording,
// with the server's facts.
TEST(Session, AResultIsHashedAndKeptAsItsParsedTextWhateverItsForm) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session session = openSession(server, "P01");
    const struct {
        const char* name;
        std::function<std::string(const json&)> text;
    } forms[] = {
        {"Compact", [](const json& body) { return body.dump(); }},
        {"Spaced", [](const json& body) { return body.dump(2); }},
        {"AfterAByteOrderMark", [](const json& body) { return "\xEF\xBB\xBF" + body.dump(); }},
        {"EscapedAndPastSixtyFourBits",
         [](json body) {
             body["user_agent"] = "caf\u00e9 \"quoted\" \u2603";
             std::string text = body.dump();
             const std::string duration = "\"wall_seconds\":";
             const std::size_t at = text.find(duration) + duration.size();
             return text.replace(at, text.find(',', at) - at, "123456789012345678901234567890");
         }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const json body = resultBody(session, startAttempt(server, session, 1), trajectory(5));
        const std::string text = form.text(body);
        httplib::Headers headers = session.bearer();
        headers.emplace("Idempotency-Key", body.at("result_id").get<std::string>());
        ASSERT_EQ(server.post("/api/results", text, headers).status, 201);
        const auto [stored, hash] = storedBodyAndHash(study, body.at("result_id").get<std::string>());
        const json parsed = json::parse(text);
        EXPECT_EQ(hash, tool::sha256OfText(parsed.dump()));
        json kept = json::parse(stored);
        EXPECT_EQ(stored, kept.dump());
        EXPECT_TRUE(kept.contains("server"));
        kept.erase("server");
        json expected = parsed;
        expected.erase("recording");
        EXPECT_EQ(kept, expected);
    }
}

// Whether the server draws an id for a link that names nobody: by default
// only when the study does not name its participant by a panel's parameter.
struct IdDrawing {
    const char* name;
    std::string online;
    bool drawn;
};

TEST(Session, IdsAreDrawnWhereTheStudyAllowsAndFoundWithoutCase) {
    const std::vector<IdDrawing> cases = {
        {"no participant parameter", "", true},
        {"a panel's parameter", "participant_parameter = \"PROLIFIC_PID\"\n", false},
        {"a panel's parameter, drawing allowed",
         "participant_parameter = \"PROLIFIC_PID\"\ndraw_participant_ids = true\n", true},
        {"drawing turned off", "draw_participant_ids = false\n", false},
    };
    for (const IdDrawing& item : cases) {
        OnlineStudy study;
        study.writeStudy("", "\n[online]\n" + item.online);
        const RunningServer server(study);
        const Answer drawn = server.post("/api/session", R"({"participant": null, "parameters": {}})");
        if (item.drawn) {
            ASSERT_EQ(drawn.status, 200) << item.name << ": " << drawn.body;
            EXPECT_TRUE(
                std::regex_match(drawn.parsed().at("participant").get<std::string>(), std::regex("P[A-Z2-7]{10}")))
                << item.name << ": " << drawn.body;
        } else {
            EXPECT_EQ(drawn.status, 400) << item.name;
            EXPECT_EQ(drawn.parsed().at("error"), "no_participant") << item.name;
        }
    }
    OnlineStudy study;
    study.writeStudy("", "\n[online]\nparticipant_parameter = \"PROLIFIC_PID\"\n");
    const RunningServer server(study);
    const json byPanel =
        server.post("/api/session", R"({"participant": null, "parameters": {"PROLIFIC_PID": "abc123"}})").parsed();
    EXPECT_EQ(byPanel.at("participant"), "abc123");
    ASSERT_EQ(server.post("/api/session", R"({"participant": "p07", "parameters": {}})").status, 200);
    const Answer again = server.post("/api/session", R"({"participant": "P07", "parameters": {}})");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.parsed().at("error"), "in_progress_elsewhere");
}

TEST(Session, BadIdsAreRefused) {
    OnlineStudy study;
    const RunningServer server(study);
    for (const std::string& id :
         std::vector<std::string>{"", "..", ".hidden", "a b", "P/01", "P01;drop", std::string(65, 'a'), "ü",
                                  "trials.csv", "Unfinished_Attempts.CSV"}) {
        const Answer answer =
            server.post("/api/session", json{{"participant", id}, {"parameters", json::object()}}.dump());
        EXPECT_EQ(answer.status, 400) << id;
        EXPECT_EQ(answer.parsed().at("error"), "bad_participant") << id;
    }
    EXPECT_EQ(server.post("/api/session", json{{"participant", std::string(64, 'a')}}.dump()).status, 200);
}

TEST(Session, OnlyTheParametersTheStudyKeepsAreHeldToTheirLimit) {
    OnlineStudy study;
    study.writeStudy("", "\n[online]\nrecord_parameters = [\"STUDY_ID\"]\n");
    const RunningServer server(study);
    const std::string longText(2000, 'x');
    // The participant is null in each call, so no call names someone whose lease an earlier call
    // could still hold.
    const auto open = [&](const json& parameters) {
        return server.post("/api/session", json{{"participant", nullptr}, {"parameters", parameters}}.dump());
    };
    // utm_source is far too long and flag is not a string, but the study records neither, so they
    // do not block the session.
    EXPECT_EQ(open({{"utm_source", longText}, {"flag", 1}, {"STUDY_ID", "s1"}}).status, 200);
    const Answer refused = open({{"STUDY_ID", longText}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.parsed().at("error"), "bad_parameters");
    // A recorded parameter must be a string: the number 7 is refused even though it is short. The
    // array below fails because parameters must be an object.
    EXPECT_EQ(open({{"STUDY_ID", 7}}).status, 400);
    EXPECT_EQ(open(json::array()).status, 400);
}

TEST(Session, ASecondWindowWaitsForTheLeaseToExpire) {
    OnlineStudy study;
    std::vector<std::string> options = study.clockOptions();
    options.insert(options.end(), {"--lease-seconds", "2"});
    const RunningServer server(study, options);
    const Session first = openSession(server, "P01");
    const Answer refused = server.post("/api/session", R"({"participant": "P01", "parameters": {}})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.parsed().at("error"), "in_progress_elsewhere");
    study.advanceClock(1200);
    EXPECT_EQ(server.post("/api/heartbeat", "", first.bearer()).status, 200);
    study.advanceClock(1200);
    EXPECT_EQ(server.post("/api/session", R"({"participant": "P01", "parameters": {}})").status, 409);
    study.advanceClock(2500);
    const Session second = openSession(server, "P01");
    EXPECT_EQ(server.post("/api/heartbeat", "", first.bearer()).status, 409);
    EXPECT_EQ(server.post("/api/heartbeat", "", second.bearer()).status, 200);
    const Answer attempt =
        server.post("/api/attempts", json{{"trial", first.order[0]}, {"position", 1}}.dump(), first.bearer());
    EXPECT_EQ(attempt.status, 409);
}

TEST(Session, AReloadInterruptsTheAttemptWithoutAResult) {
    OnlineStudy study;
    std::vector<std::string> options = study.clockOptions();
    options.insert(options.end(), {"--lease-seconds", "1"});
    const RunningServer server(study, options);
    const Session first = openSession(server, "P01");
    const Attempt interrupted = startAttempt(server, first, 1);
    study.advanceClock(1500);
    const json reopened = server.post("/api/session", R"({"participant": "P01", "parameters": {}})").parsed();
    EXPECT_EQ(reopened.at("position"), 1);
    EXPECT_EQ(reopened.at("attempts"), (json{{std::to_string(first.order[0]), 1}}));
    const Session second{reopened.at("session"), "P01", reopened.at("order"), reopened.at("study").at("result").dump()};
    const Attempt again = startAttempt(server, second, 1);
    EXPECT_EQ(again.attempt, 2);
    EXPECT_NE(again.recordingName, interrupted.recordingName);
    // The interrupted attempt's partial result still arrives, under the new session.
    const Answer late = postResult(server, second, resultBody(second, interrupted, trajectory(3), false));
    EXPECT_EQ(late.status, 201) << late.body;
}

TEST(Session, ACompletedParticipantIsRefusedUnlessReentryIsAllowed) {
    for (const bool reentry : {false, true}) {
        SCOPED_TRACE(reentry);
        OnlineStudy study;
        study.writeStudy("", std::string("\n[online]\ncompletion_url = \"https://panel.example.org/done?cc=C0DE\"\n") +
                                 "allow_reentry = " + (reentry ? "true" : "false") + "\n");
        std::vector<std::string> options = study.clockOptions();
        options.insert(options.end(), {"--lease-seconds", "1"});
        const RunningServer server(study, options);
        const Session session = openSession(server, "P01");
        for (int position = 1; position <= 2; ++position) {
            const Attempt attempt = startAttempt(server, session, position);
            ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(2))).status, 201);
        }
        study.advanceClock(1500);
        const Answer again = server.post("/api/session", R"({"participant": "p01", "parameters": {}})");
        if (reentry) {
            ASSERT_EQ(again.status, 200) << again.body;
            EXPECT_EQ(again.parsed().at("position"), 3);
        } else {
            ASSERT_EQ(again.status, 403) << again.body;
            const json refusal = again.parsed();
            EXPECT_EQ(refusal.at("error"), "already_completed");
            EXPECT_EQ(refusal.at("completion_url"), "https://panel.example.org/done?cc=C0DE");
        }
    }
}

}  // namespace
}  // namespace serve_test
