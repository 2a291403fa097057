// Who becomes a participant, and with which row of the design: a visit that
// never begins takes none, the rows stay balanced among those who complete
// or are in progress, sessions come only from the study's own page and at a
// bounded pace per address, a paused study takes no newcomers, and a study
// changed under its participants is refused until the change is accepted.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "postgres_server.h"
#include "serve/store/result_store.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

// Two more trials on EARTH: four in all, in rows of a Latin square.
const std::string fourTrials = "\n[[trial]]\ndata_set = \"EARTH\"\n\n[[trial]]\ndata_set = \"EARTH\"\n";

Answer openFor(const RunningServer& server, const json& participant, const httplib::Headers& headers = {}) {
    return server.post("/api/session", json{{"participant", participant}, {"parameters", json::object()}}.dump(),
                       headers);
}

// Every result of the session's participant, in order, so that they complete.
void complete(const RunningServer& server, const Session& session) {
    for (int position = 1; position <= static_cast<int>(session.order.size()); ++position) {
        const Attempt attempt = startAttempt(server, session, position);
        ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(4))).status, 201);
    }
}

// The status column of `mosaic-serve participants`, by participant.
std::map<std::string, std::string> statuses(const OnlineStudy& study, const std::string& databaseUrl,
                                            const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"participants", "--database", databaseUrl};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const testing_support::RunResult listed = runServe(study.folder.path(), arguments);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::map<std::string, std::string> found;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line,
              "participant\tstatus\tlink\tfirst_visit\tbegan\tlast_activity\ttrials_complete\tattempts\tcode\treason");
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        const std::size_t next = line.find('\t', tab + 1);
        found[line.substr(0, tab)] = line.substr(tab + 1, next - tab - 1);
        EXPECT_EQ(line.substr(next + 1, line.find('\t', next + 1) - next - 1), "main") << line;
    }
    return found;
}

testing_support::RunResult serveCommand(const OnlineStudy& study, const std::vector<std::string>& arguments) {
    testing_support::RunResult run = runServe(study.folder.path(), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
}

// A preview or a link checker before each real participant, as a panel's
// own checks do: with the old draw, every real one got the same row.
TEST(Arrival, VisitsThatNeverBeginTakeNoRowOfTheDesign) {
    OnlineStudy study;
    study.writeStudy("order = \"latin-square\"\n");
    const RunningServer server(study);
    std::map<std::vector<int>, int> orders;
    std::vector<int> firstTrials;
    for (int arrival = 0; arrival < 12; ++arrival) {
        const Answer visit = openFor(server, nullptr);
        ASSERT_EQ(visit.status, 200) << visit.body;
        EXPECT_TRUE(visit.parsed().at("order").is_null());
        const Session real = openSession(server, "R" + std::to_string(arrival));
        ++orders[real.order];
        firstTrials.push_back(real.order.front());
    }
    EXPECT_EQ(orders, (std::map<std::vector<int>, int>{{{1, 2}, 6}, {{2, 1}, 6}}));
    for (std::size_t index = 1; index < firstTrials.size(); ++index) {
        EXPECT_NE(firstTrials[index], firstTrials[index - 1]) << "arrival " << index;
    }
    int started = 0;
    for (const auto& [participant, status] : statuses(study, study.databaseUrl())) {
        EXPECT_EQ(status, participant.starts_with("R") ? "in progress" : "started") << participant;
        started += status == "started";
    }
    EXPECT_EQ(started, 12);
}

class BalancedDesign : public testing::TestWithParam<bool> {};

// Five begin; one completes, one is excluded, one stops coming, one is
// deleted, one goes on. The next four take the rows of the three who left
// first, lowest first, then the next row after the one still held.
TEST_P(BalancedDesign, RowsGoToLaterArrivalsOnlyFromThoseWhoLeft) {
    const bool postgresql = GetParam();
    std::unique_ptr<testing_support::PostgresServer> postgres;
    if (postgresql) {
        if (const std::string missing = testing_support::PostgresServer::missingBinaries(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        postgres = std::make_unique<testing_support::PostgresServer>();
    }
    OnlineStudy study;
    study.writeStudy("order = \"latin-square\"\n", fourTrials + "\n[online]\nabandoned_after_minutes = 20\n");
    const std::string databaseUrl = postgres ? postgres->createDatabase("balance") : study.databaseUrl();
    std::vector<std::string> options = study.clockOptions();
    if (postgres) options.insert(options.end(), {"--database", databaseUrl});
    const RunningServer server(study, options);

    std::map<std::string, Session> begun;
    for (const char* id : {"done", "excluded", "dropped", "deleted", "going"}) begun[id] = openSession(server, id);
    complete(server, begun["done"]);
    serveCommand(study, {"exclude", "--database", databaseUrl, "EXCLUDED", "--reason", "failed the attention check"});
    serveCommand(study, {"delete", "--database", databaseUrl, "deleted", "--reason", "withdrew consent"});
    study.advanceClock(21 * 60 * 1000);
    ASSERT_EQ(server.post("/api/heartbeat", "", begun["going"].bearer()).status, 200);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"next1", "excluded"}, {"next2", "dropped"}, {"next3", "deleted"}, {"next4", "excluded"}};
    for (const auto& [id, sameRowAs] : expected) {
        begun[id] = openSession(server, id);
        EXPECT_EQ(begun[id].order, begun[sameRowAs].order) << id << " should take the row of " << sameRowAs;
    }
    std::set<std::vector<int>> rows;
    for (const char* id : {"done", "going", "next1", "next2", "next3"}) rows.insert(begun[id].order);
    EXPECT_EQ(rows.size(), 4U);  // done and going share row 0; the others take 1, 2 and 3

    std::vector<std::string> listing = study.clockOptions();
    listing.insert(listing.end(), {"--abandoned-after-minutes", "20"});
    EXPECT_EQ(statuses(study, databaseUrl, listing), (std::map<std::string, std::string>{{"done", "complete"},
                                                                                         {"excluded", "excluded"},
                                                                                         {"dropped", "abandoned"},
                                                                                         {"deleted", "deleted"},
                                                                                         {"going", "in progress"},
                                                                                         {"next1", "in progress"},
                                                                                         {"next2", "in progress"},
                                                                                         {"next3", "in progress"},
                                                                                         {"next4", "in progress"}}));
    // An excluded or deleted participant cannot come back.
    for (const char* id : {"excluded", "deleted"}) {
        const Answer refused = openFor(server, id);
        EXPECT_EQ(refused.status, 403) << id;
        EXPECT_EQ(refused.parsed().at("error"), "not_admitted") << id;
    }
    const TempDir out;
    serveCommand(study, {"export", "--database", databaseUrl, (out / "results").string()});
    EXPECT_FALSE(std::filesystem::exists(out / "results" / "excluded"));
    EXPECT_FALSE(std::filesystem::exists(out / "results" / "deleted"));
    EXPECT_TRUE(std::filesystem::exists(out / "results" / "done"));
    const std::string log = out.readFile("results/admin_actions.csv");
    EXPECT_NE(log.find(",exclude,excluded,failed the attention check"), std::string::npos) << log;
    EXPECT_NE(log.find(",delete,deleted,withdrew consent"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Databases, BalancedDesign, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& database) {
                             return database.param ? "PostgreSQL" : "SQLite";
                         });

struct ForeignCase {
    const char* name;
    std::string contentType;  // empty: none sent
    std::string origin;       // empty: none sent; "own": the server's own address
    int status;
};

// Only a JSON body from the study's own page (or from a client that is no
// browser and sends no Origin) opens a session; what a form or another
// site's script can send without the browser asking first is refused.
TEST(Arrival, SessionsComeOnlyAsJsonFromTheStudysOwnPage) {
    OnlineStudy study;
    const RunningServer server(study);
    const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
    const std::vector<ForeignCase> cases = {
        {"plain text from another site", "text/plain", "https://elsewhere.example", 415},
        {"plain text, no origin", "text/plain;charset=UTF-8", "", 415},
        {"a form", "application/x-www-form-urlencoded", "", 415},
        {"no type", "", "", 415},
        {"JSON from another site", "application/json", "https://elsewhere.example", 403},
        {"JSON from the study's host on another port", "application/json", "http://127.0.0.1:1", 403},
        {"JSON from the origin null", "application/json", "null", 403},
        {"JSON from the page", "application/json; charset=utf-8", "own", 200},
        {"JSON from a client that is no browser", "Application/JSON", "", 200},
    };
    int opened = 0;
    for (const ForeignCase& item : cases) {
        std::string request = "POST /api/session HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                              "\r\nConnection: close\r\n";
        if (!item.contentType.empty()) request += "Content-Type: " + item.contentType + "\r\n";
        if (!item.origin.empty()) request += "Origin: " + (item.origin == "own" ? own : item.origin) + "\r\n";
        const std::string body = R"({"participant": null, "parameters": {}})";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        const std::string answer = server.raw(request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(item.status))) << item.name << ": " << answer;
        opened += item.status == 200;
    }
    EXPECT_EQ(serve::openResultStore(study.databaseUrl())->progress(0).participantsStarted, opened);
    // The page's count of a visit turned away for its device has no body at all.
    EXPECT_EQ(server.post("/api/devices/refused", "", {}, "").status, 204);
}

TEST(Arrival, APublicAddressIsTheOnlyOriginTaken) {
    OnlineStudy study;
    const RunningServer server(study, {"--public-url", "https://study.example.org/lab/"});
    const auto from = [&](const std::string& origin) { return openFor(server, nullptr, {{"Origin", origin}}).status; };
    EXPECT_EQ(from("https://study.example.org"), 200);
    EXPECT_EQ(from("https://STUDY.example.org:443"), 200);
    EXPECT_EQ(from("http://study.example.org"), 403);
    EXPECT_EQ(from("http://127.0.0.1:" + std::to_string(server.port())), 403);
}

// Three sessions in ten minutes per address here: the fourth waits, one
// more comes back every 200 s, and another client behind the same proxy has
// its own.
TEST(Arrival, SessionsPerAddressAreLimited) {
    OnlineStudy study;
    std::vector<std::string> options = study.clockOptions();
    options.insert(options.end(), {"--sessions-per-address", "3", "--proxy", "127.0.0.1"});
    const RunningServer server(study, options);
    const httplib::Headers first = {{"X-Forwarded-For", "198.51.100.7"}};
    for (int session = 0; session < 3; ++session) EXPECT_EQ(openFor(server, nullptr, first).status, 200) << session;
    const Answer refused = openFor(server, nullptr, first);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.parsed().at("error"), "too_many_sessions");
    EXPECT_EQ(refused.header("Retry-After"), "60");
    EXPECT_EQ(openFor(server, nullptr, {{"X-Forwarded-For", "198.51.100.8"}}).status, 200);
    // Another address of the same IPv6 /64 is the same subscriber.
    for (int session = 0; session < 3; ++session) {
        EXPECT_EQ(openFor(server, nullptr, {{"X-Forwarded-For", "2001:db8::" + std::to_string(session + 1)}}).status,
                  200);
    }
    EXPECT_EQ(openFor(server, nullptr, {{"X-Forwarded-For", "2001:db8::ffff:1"}}).status, 429);
    study.advanceClock(201 * 1000);
    EXPECT_EQ(openFor(server, nullptr, first).status, 200);
    EXPECT_EQ(openFor(server, nullptr, first).status, 429);
    EXPECT_EQ(serve::openResultStore(study.databaseUrl())->progress(0).participantsStarted, 8);
}

TEST(Arrival, APausedStudyTakesNoNewcomersWhileThoseWhoBeganFinish) {
    OnlineStudy study;
    const RunningServer server(study);
    const Session began = openSession(server, "began");
    const Answer visited = openFor(server, "visited");
    ASSERT_EQ(visited.status, 200);
    const std::string visitor = visited.parsed().at("session");
    serveCommand(study, {"pause", "--database", study.databaseUrl(), "--message", "Back on Monday.", "--reason",
                         "the lab is closed"});

    const Answer newcomer = openFor(server, "new");
    EXPECT_EQ(newcomer.status, 403);
    EXPECT_EQ(newcomer.parsed().at("error"), "study_closed");
    EXPECT_EQ(newcomer.parsed().at("message"), "Back on Monday.");
    const Answer notBegun = server.post("/api/begin", "{}", {{"Authorization", "Bearer " + visitor}});
    EXPECT_EQ(notBegun.status, 403);
    EXPECT_EQ(notBegun.parsed().at("message"), "Back on Monday.");
    complete(server, began);

    serveCommand(study, {"close", "--database", study.databaseUrl(), "--message", "The study is full."});
    EXPECT_EQ(openFor(server, "new").parsed().at("message"), "The study is full.");
    serveCommand(study, {"open", "--database", study.databaseUrl(), "--reason", "more places"});
    EXPECT_NO_THROW(openSession(server, "new"));
    const TempDir out;
    serveCommand(study, {"export", "--database", study.databaseUrl(), (out / "results").string()});
    const std::string log = out.readFile("results/admin_actions.csv");
    for (const char* line : {",pause,,the lab is closed", ",close,,", ",open,,more places"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
    }
}

// A study changed while participants are in the database is refused at
// start with each change named, unless accepted, which is logged for each
// participant concerned and exported; once accepted, it starts again, and
// the export gives them the trials of the study as it is.
TEST(Arrival, AChangedStudyIsRefusedUntilTheChangeIsAccepted) {
    OnlineStudy study;
    study.writeStudy();
    {
        const RunningServer server(study);
        openSession(server, "P01");
        openFor(server, "visitor");  // began nothing, so no design of theirs
    }
    study.writeStudy("time_limit_seconds = 90\n");
    const std::vector<std::string> run = {"run",      study.study().string(), "--web", study.web().string(),
                                          "--listen", "127.0.0.1:0"};
    const testing_support::RunResult refused = runServe(study.folder.path(), run);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("the study's trials have changed since participants in the database began: trial 1"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--accept-changed-study"), std::string::npos) << refused.err;
    {
        const RunningServer accepted(study, {"--accept-changed-study"});
        openSession(accepted, "P02");
    }
    const RunningServer again(study);  // nobody began under another design now
    const TempDir out;
    serveCommand(study, {"export", "--database", study.databaseUrl(), (out / "results").string()});
    const std::string log = out.readFile("results/admin_actions.csv");
    EXPECT_NE(log.find(",accept-changed-study,P01,trial 1"), std::string::npos) << log;
    EXPECT_EQ(log.find(",accept-changed-study,P02"), std::string::npos) << log;
    EXPECT_EQ(log.find("visitor"), std::string::npos) << log;
    // Each participant's trials as mosaic-study keeps them: those of the
    // study as it is now, which P01 was moved to.
    for (const std::string id : {"P01", "P02"}) {
        const json trials = json::parse(out.readFile("results/" + id + "/participant.json")).at("trials");
        ASSERT_EQ(trials.size(), 2u) << id;
        EXPECT_EQ(trials[0].at("viewport"), "200x160+8+20") << id;
        EXPECT_EQ(trials[1].at("viewport"), "120x100+8+20") << id;
        for (const json& trial : trials) EXPECT_EQ(trial.at("time_limit_seconds"), "90") << id;
    }
}

}  // namespace
}  // namespace serve_test
