// What the store does when its database cannot be reached or named.
#include <gtest/gtest.h>

#include "postgres_server.h"
#include "serve/store/result_store.h"
#include "test_files.h"

namespace {

using namespace serve;

constexpr UtcMilliseconds now = 1'800'000'000'000;

TEST(StoreConnectionTest, PostgresqlOutageFailsAsUnavailableAndTheNextOperationReconnects) {
    if (std::string missing = testing_support::PostgresServer::missingBinaries(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    testing_support::PostgresServer server;
    std::string url = server.createDatabase("outage");
    auto store = openResultStore(url);
    store->participantFor("P01", {}, false, now);

    server.stop();
    EXPECT_THROW(store->participantFor("P02", {}, false, now).participant.value(), StoreUnavailable);
    EXPECT_THROW(store->progress(now), StoreUnavailable);
    EXPECT_THROW(openResultStore(url), StoreUnavailable);

    server.start();
    EXPECT_EQ(store->participantFor("P02", {}, false, now).participant.value().visitNumber, 2);
    EXPECT_EQ(store->progress(now).participantsStarted, 2);
}

TEST(StoreConnectionTest, UnusableUrlsAreRefusedWithTheirReason) {
    testing_support::TempDir folder;
    struct Case {
        std::string url;
        bool unavailable;   // else a URL or schema the operator must fix
        std::string shown;  // the URL as the message gives it
    };
    const std::vector<Case> cases = {
        {"mysql://127.0.0.1/results", false, "mysql://127.0.0.1/results"},
        {"mysql://study:secret@127.0.0.1/results", false, "mysql://study:***@127.0.0.1/results"},
        {"sqlite:", false, "sqlite:"},
        {"results.sqlite", false, "results.sqlite"},
        {"sqlite:" + folder.at("missing folder/results.sqlite"), true, ""},
        {"postgresql://nobody:secret@127.0.0.1:1/results", true, ""},
    };
    for (const Case& item : cases) {
        try {
            openResultStore(item.url, DatabaseCreation::createIfMissing);
            ADD_FAILURE() << item.url << " was opened";
        } catch (const StoreUnavailable& error) {
            EXPECT_TRUE(item.unavailable) << item.url << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        } catch (const StoreError& error) {
            EXPECT_FALSE(item.unavailable) << item.url << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(item.shown), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
