// Faults while participants post: the server killed and started again, the
// PostgreSQL server stopped and started, the database's disk full. The load
// client delivers as the page does; afterwards every result it delivered is
// in the database once, and nothing else is.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "postgres_server.h"
#include "serve/store/result_store.h"
#include "serve_harness.h"
#include "small_disk.h"

namespace {

using namespace serve_test;
using Clock = std::chrono::steady_clock;

// Enough that the run outlasts the faults, with the server answering in a
// millisecond or two.
constexpr int participants = 400;
constexpr int clients = 8;
constexpr int trialsPerParticipant = 2;  // OnlineStudy's
constexpr int expectedResults = participants * trialsPerParticipant;
// The whole run, faults and all, ends well within this.
constexpr int giveUpSeconds = 90;

// Recordings of a few hundred records, as the page would post them.
std::filesystem::path writeRecordings(const TempDir& folder) {
    std::filesystem::path recordings = folder / "recordings";
    std::filesystem::create_directory(recordings);
    for (int index = 0; index < 4; ++index) {
        testing_support::writeBytes(recordings / ("R000000" + std::to_string(index) + ".TRJ"),
                                    trajectory(200 + 150 * index));
    }
    return recordings;
}

// serve_load_client running against the server until it has delivered
// everything or given up.
class LoadRun {
public:
    LoadRun(const OnlineStudy& study, int port, const std::string& prefix) : report_(study.folder / "load.json") {
        std::vector<std::string> arguments{"--server",           "http://127.0.0.1:" + std::to_string(port),
                                           "--recordings",       writeRecordings(study.folder).string(),
                                           "--participants",     std::to_string(participants),
                                           "--clients",          std::to_string(clients),
                                           "--prefix",           prefix,
                                           "--first-pause-ms",   "100",
                                           "--longest-pause-ms", "1000",
                                           "--request-timeout",  "5",
                                           "--give-up-after",    std::to_string(giveUpSeconds),
                                           "--report",           report_.string()};
        child_ = testing_support::startProgram(LOAD_CLIENT_BINARY, study.folder.path(), arguments, {},
                                               study.folder / "load-errors.txt");
        if (child_ < 0) throw std::runtime_error("cannot start the load client");
    }
    ~LoadRun() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            testing_support::waitForExit(child_);
        }
    }
    LoadRun(const LoadRun&) = delete;
    LoadRun& operator=(const LoadRun&) = delete;

    json finish() {
        int status = testing_support::waitForExit(child_);
        child_ = -1;
        std::ifstream in(report_);
        json report = json::parse(in);
        EXPECT_EQ(status, 0) << report.at("problems").dump(1);
        return report;
    }

private:
    std::filesystem::path report_;
    int child_ = -1;
};

// Waits until the clients have stored some results, so that the fault falls
// in the middle of the run.
void waitForResults(const std::function<std::int64_t()>& stored, std::int64_t atLeast) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (stored() < atLeast) {
        ASSERT_LT(Clock::now(), deadline) << "the clients stored fewer than " << atLeast << " results";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The clients finished, having had to ask again; every result they
// delivered is in the database once, and nothing else.
void expectNothingLostOrDoubled(LoadRun& load, const std::string& databaseUrl) {
    const json report = load.finish();
    EXPECT_GT(report.at("retries"), 0);
    EXPECT_EQ(report.at("undelivered"), 0);
    EXPECT_EQ(report.at("conflicts"), 0);
    EXPECT_EQ(report.at("refused"), 0);
    std::multiset<std::string> delivered;
    for (const json& id : report.at("delivered")) delivered.insert(id.get<std::string>());
    EXPECT_EQ(delivered.size(), static_cast<std::size_t>(expectedResults));
    std::multiset<std::string> stored;
    std::map<std::pair<std::string, int>, int> resultsPerPlace;
    serve::openResultStore(databaseUrl)
        ->exportRows({nullptr,
                      [&](const serve::StoredResult& result) {
                          stored.insert(result.resultId);
                          ++resultsPerPlace[{result.participant, result.attempt.position}];
                      },
                      nullptr});
    EXPECT_EQ(stored, delivered);
    for (const auto& [place, count] : resultsPerPlace) {
        EXPECT_EQ(count, 1) << place.first << " position " << place.second;
    }
}

std::vector<std::string> serverOptions(const std::string& databaseUrl) {
    // A short lease: a session whose answer the kill cut off is taken again
    // soon. Every client comes from 127.0.0.1, so sessions have no limit per
    // address.
    return {"--database", databaseUrl, "--lease-seconds", "2", "--sessions-per-address", "0"};
}

class KilledServerTest : public testing::TestWithParam<bool> {};

TEST_P(KilledServerTest, ServerKilledAndStartedAgainWhileClientsPostLosesNothing) {
    const bool onPostgresql = GetParam();
    if (onPostgresql && !testing_support::PostgresServer::missingBinaries().empty()) {
        GTEST_SKIP() << testing_support::PostgresServer::missingBinaries();
    }
    OnlineStudy study;
    std::optional<testing_support::PostgresServer> postgres;
    std::string databaseUrl = study.databaseUrl();
    if (onPostgresql) databaseUrl = postgres.emplace().createDatabase("killed");
    RunningServer server(study, serverOptions(databaseUrl));
    LoadRun load(study, server.port(), "K");
    // The kills come early in the run, so that on a loaded machine, where
    // the results are counted late, the clients still have most of their
    // results to post when the server goes away.
    for (int kill = 1; kill <= 3; ++kill) {
        waitForResults([&] { return storedResults(databaseUrl); }, kill * expectedResults / 16);
        server.kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.start();
    }
    expectNothingLostOrDoubled(load, databaseUrl);
}

INSTANTIATE_TEST_SUITE_P(Databases, KilledServerTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& database) {
                             return database.param ? "PostgreSQL" : "SQLite";
                         });

TEST(FaultTest, PostgresqlStoppedAndStartedWhileClientsPostLosesNothing) {
    if (std::string missing = testing_support::PostgresServer::missingBinaries(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    OnlineStudy study;
    testing_support::PostgresServer postgres;
    std::string databaseUrl = postgres.createDatabase("stopped");
    RunningServer server(study, serverOptions(databaseUrl));
    LoadRun load(study, server.port(), "S");
    waitForResults([&] { return storedResults(databaseUrl); }, expectedResults / 3);
    postgres.stop();
    // The server answers 503 while its database is away.
    Answer answer = server.post("/api/session", R"({"participant": "outage", "parameters": {}})");
    EXPECT_EQ(answer.status, 503) << answer.body;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    postgres.start();
    expectNothingLostOrDoubled(load, databaseUrl);
}

using testing_support::SmallDisk;

TEST(FaultTest, DatabaseDiskFullAnswers5xxAndTheResultsArriveOnceThereIsSpace) {
    OnlineStudy study;
    SmallDisk disk(study.folder / "disk", 16 * 1024 * 1024);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    std::string databaseUrl = "sqlite:" + (disk / "results.sqlite").string();
    RunningServer server(study, serverOptions(databaseUrl));
    LoadRun load(study, server.port(), "F");
    waitForResults([&] { return storedResults(databaseUrl); }, expectedResults / 3);
    disk.fill();
    // Commits go on into the space the log file already has until it must
    // grow; from then on the server cannot store and says so.
    Answer answer;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (int tried = 0; answer.status < 500 && Clock::now() < deadline; ++tried) {
        answer =
            server.post("/api/session",
                        json{{"participant", "full" + std::to_string(tried)}, {"parameters", json::object()}}.dump());
    }
    EXPECT_EQ(answer.status, 503) << answer.body;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    disk.free();
    expectNothingLostOrDoubled(load, databaseUrl);
}

}  // namespace
