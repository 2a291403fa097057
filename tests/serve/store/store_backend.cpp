#include "store_backend.h"

#include <algorithm>
#include <atomic>

#include "serve/store/postgresql_database.h"
#include "serve/store/sqlite_database.h"

namespace store_testing {

std::string backendName(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

testing_support::PostgresServer& sharedPostgresServer() {
    static testing_support::PostgresServer server;
    return server;
}

void StoreTest::SetUp() {
    if (GetParam() == Backend::sqlite) {
        url_ = "sqlite:" + folder_.at("study.results.sqlite");
        return;
    }
    if (std::string missing = testing_support::PostgresServer::missingBinaries(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    static std::atomic<int> databases = 0;
    url_ = sharedPostgresServer().createDatabase("store_test_" + std::to_string(++databases));
}

std::unique_ptr<serve::SqlDatabase> StoreTest::openBareDatabase() const {
    if (GetParam() == Backend::sqlite) {
        return serve::openSqliteDatabase(url_.substr(std::string("sqlite:").size()), false);
    }
    return serve::openPostgresqlDatabase(url_);
}

serve::PlanMaker PlanRecorder::maker() {
    return [this](const std::vector<study::Arrival>& given) {
        ++calls;
        present = given;
        serve::DrawnPlan drawn;
        int number = 0;
        while (
            std::any_of(given.begin(), given.end(), [&](const study::Arrival& held) { return held.number == number; }))
            ++number;
        drawn.arrival = {number, number % 2 == 1 ? std::optional<std::string>("B") : std::nullopt, number};
        drawn.plan.seed = 0xfedcba9876543210ULL + static_cast<std::uint64_t>(calls);
        drawn.plan.group = drawn.arrival.group;
        drawn.plan.order = order;
        drawn.completionCode = "CODE" + std::to_string(calls);
        drawn.design = design;
        return drawn;
    };
}

serve::Participant beginParticipant(serve::ResultStore& store, const std::string& participant, const std::string& token,
                                    PlanRecorder& plans, serve::UtcMilliseconds now) {
    store.participantFor(participant, {}, false, now);
    EXPECT_EQ(store.claimSession(participant, token, now, 30, false), serve::ClaimOutcome::granted);
    return store.beginParticipant(token, plans.maker(), 0, now).value();
}

}  // namespace store_testing
