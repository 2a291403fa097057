// The result store's tests run each case on both databases: a SQLite file in
// a temporary folder, and a fresh database on a PostgreSQL server of the
// test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "postgres_server.h"
#include "serve/store/result_store.h"
#include "serve/store/sql_database.h"
#include "test_files.h"

namespace store_testing {

enum class Backend { sqlite, postgresql };

std::string backendName(const testing::TestParamInfo<Backend>& info);

// The one PostgreSQL server the test program shares; started on first use.
testing_support::PostgresServer& sharedPostgresServer();

class StoreTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    // The URL of this test's database (the same one each call).
    std::string databaseUrl() const { return url_; }
    // The first opening makes a SQLite file; later ones use it.
    std::unique_ptr<serve::ResultStore> openStore() const {
        return serve::openResultStore(url_, serve::DatabaseCreation::createIfMissing);
    }
    // The same database without the store around it, to change it behind
    // the store's back.
    std::unique_ptr<serve::SqlDatabase> openBareDatabase() const;

private:
    testing_support::TempDir folder_;
    std::string url_;
};

// A plan maker that records its calls: order {2, 1, 3} unless given, the
// lowest arrival number none of those present holds, odd numbers in group
// "B", and the code "CODE" with the count of calls.
struct PlanRecorder {
    std::vector<int> order = {2, 1, 3};
    std::string design = "[]";
    int calls = 0;
    std::vector<study::Arrival> present;  // as the last call was given them
    serve::PlanMaker maker();
};

// The participant made, given the session's lease and begun with the plan.
serve::Participant beginParticipant(serve::ResultStore& store, const std::string& participant, const std::string& token,
                                    PlanRecorder& plans, serve::UtcMilliseconds now);

}  // namespace store_testing
