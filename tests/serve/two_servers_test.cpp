// Two mosaic-serve instances on one PostgreSQL, as behind a load balancer: a
// participant's session held through one is refused by the other until its
// lease lapses, a result that reaches both is stored once, and an admin
// signed in on one is signed in on both.
#include <gtest/gtest.h>

#include "postgres_server.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

TEST(TwoServers, OnOnePostgresqlShareSessionsAndStoreAResultOnce) {
    if (const std::string missing = testing_support::PostgresServer::missingBinaries(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    OnlineStudy study;
    study.writeStudy();
    testing_support::PostgresServer postgres;
    const std::string databaseUrl = postgres.createDatabase("shared");
    std::vector<std::string> options = study.clockOptions();
    options.insert(options.end(), {"--database", databaseUrl, "--lease-seconds", "2"});
    const RunningServer first(study, options);
    const RunningServer second(study, options);
    const std::string opening = R"({"participant": "P01", "parameters": {}})";

    const Session session = openSession(first, "P01");
    const Answer refused = second.post("/api/session", opening);
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.parsed().at("error"), "in_progress_elsewhere");

    const Attempt attempt = startAttempt(first, session, 1);
    const json body = resultBody(session, attempt, trajectory(20));
    // The answer to the first post lost, the page's retry reaches the other server.
    const Answer stored = postResult(first, session, body);
    const Answer repeated = postResult(second, session, body);
    EXPECT_EQ(stored.status, 201) << stored.body;
    EXPECT_EQ(repeated.status, 200) << repeated.body;
    EXPECT_EQ(storedResults(databaseUrl), 1);

    // An attempt id that a NUL would cut short to one the participant
    // started is refused, not stored under the shorter id.
    json cut = resultBody(session, attempt, trajectory(20));
    cut["attempt_id"] = attempt.attemptId + std::string(1, '\0') + "x";
    const Answer refusedCut = postResult(first, session, cut);
    EXPECT_EQ(refusedCut.status, 422) << refusedCut.body;
    EXPECT_EQ(storedResults(databaseUrl), 1);

    // Once the first holder has stopped renewing its lease, the other server
    // gives the participant a session.
    study.advanceClock(2500);
    const Answer taken = second.post("/api/session", opening);
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(taken.parsed().at("position"), 2);
}

// The sign-in's cookie; empty when refused.
std::string adminSignIn(const RunningServer& server, const std::string& token) {
    const Answer answer = server.post("/admin/login", "token=" + token, {}, "application/x-www-form-urlencoded");
    const std::string cookie = answer.header("Set-Cookie");
    return answer.status == 303 ? cookie.substr(0, cookie.find(';')) : "";
}

TEST(TwoServers, AnAdminSignedInOnOneIsSignedInOnBothUntilSignedOutOrTheTokenChanges) {
    if (const std::string missing = testing_support::PostgresServer::missingBinaries(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    OnlineStudy study;
    testing_support::PostgresServer postgres;
    const std::string databaseUrl = postgres.createDatabase("shared");
    const RunningServer first(study, {"--database", databaseUrl});
    const RunningServer second(study, {"--database", databaseUrl});
    ASSERT_FALSE(first.adminToken().empty());
    const std::string cookie = adminSignIn(first, first.adminToken());
    const std::string other = adminSignIn(second, first.adminToken());
    ASSERT_FALSE(cookie.empty());
    ASSERT_FALSE(other.empty());
    const httplib::Headers reading{{"Cookie", cookie}};
    const Answer overview = second.get("/admin/api/overview", reading);
    ASSERT_EQ(overview.status, 200) << overview.body;
    // The action token the page was given by one server is taken by the other.
    const httplib::Headers acting{{"Cookie", cookie}, {"X-Mosaic-Action-Token", overview.parsed().at("action_token")}};
    EXPECT_EQ(first.post("/admin/api/pause", R"({"message": "Back soon."})", acting).status, 200);
    EXPECT_EQ(second.get("/admin/api/overview", reading).parsed().at("study_state").at("state"), "paused");

    EXPECT_EQ(second.post("/admin/logout", "{}", acting).status, 303);
    EXPECT_EQ(first.get("/admin/api/overview", reading).status, 403);
    EXPECT_EQ(first.get("/admin/api/overview", {{"Cookie", other}}).status, 200);
    ASSERT_EQ(runServe(study.folder.path(), {"admin-token", "--database", databaseUrl}).exitCode, 0);
    for (const RunningServer* server : {&first, &second}) {
        EXPECT_EQ(server->get("/admin/api/overview", {{"Cookie", other}}).status, 403);
    }
}

}  // namespace
}  // namespace serve_test
