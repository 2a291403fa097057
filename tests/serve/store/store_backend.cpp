#include "store_backend.h"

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
    return [this](std::int64_t arrival) {
        ++calls;
        serve::DrawnPlan drawn;
        drawn.plan.seed = 0xfedcba9876543210ULL + static_cast<std::uint64_t>(arrival);
        drawn.plan.group = arrival % 2 == 0 ? std::optional<std::string>("B") : std::nullopt;
        drawn.plan.order = order;
        drawn.completionCode = "CODE" + std::to_string(arrival);
        return drawn;
    };
}

}  // namespace store_testing
