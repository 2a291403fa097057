// Writes committed in groups: one that fails in a group fails alone, and a
// crash (SIGKILL) while groups are in flight loses only writes that were not
// yet acknowledged. Each case on SQLite and on PostgreSQL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "store_backend.h"

namespace {

using namespace serve;
using store_testing::Backend;

class GroupCommitTest : public store_testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        openStore();  // the file and the schema
        openBareDatabase()->transact(TransactionKind::decide, [](SqlTransaction& transaction) {
            transaction.script("CREATE TABLE marks (id INTEGER PRIMARY KEY)");
            transaction.query("INSERT INTO marks (id) VALUES (0)", {});
        });
    }

    std::set<std::int64_t> marks() const {
        std::set<std::int64_t> found;
        openBareDatabase()->transact(TransactionKind::read, [&](SqlTransaction& transaction) {
            found.clear();
            for (const SqlRow& row : transaction.query("SELECT id FROM marks", {})) {
                found.insert(std::get<std::int64_t>(row.at(0)));
            }
        });
        return found;
    }
};

void insertMark(SqlTransaction& transaction, std::int64_t id) {
    transaction.query("INSERT INTO marks (id) VALUES ($1)", {id});
}

enum class Outcome { committed, refusedStatement, thrown };

TEST_P(GroupCommitTest, AWriteThatFailsInAGroupFailsAloneAndTheOthersCommit) {
    std::unique_ptr<SqlDatabase> database = openBareDatabase();
    // Writes that hold every lane until the others are queued behind them,
    // so that those run in groups together.
    constexpr int holders = 16;
    constexpr int writes = 30;
    std::atomic<bool> released = false;
    std::vector<std::thread> threads;
    threads.reserve(holders + writes);
    for (int holder = 0; holder < holders; ++holder) {
        threads.emplace_back([&, holder] {
            database->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
                while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                insertMark(transaction, 1000 + holder);
            });
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Every third write breaks: a statement the database refuses (the mark
    // 0 exists) after one of its own, or an exception of the work itself.
    std::vector<Outcome> outcomes(writes, Outcome::committed);
    for (int write = 0; write < writes; ++write) {
        threads.emplace_back([&, write] {
            try {
                database->transact(TransactionKind::decide, [&](SqlTransaction& transaction) {
                    insertMark(transaction, write + 1);
                    if (write % 6 == 2) insertMark(transaction, 0);
                    if (write % 6 == 5) throw std::runtime_error("the work failed");
                });
            } catch (const StoreError&) {
                outcomes[write] = Outcome::refusedStatement;
            } catch (const std::runtime_error&) {
                outcomes[write] = Outcome::thrown;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    for (std::thread& thread : threads) thread.join();

    std::set<std::int64_t> expected = {0};
    for (int holder = 0; holder < holders; ++holder) expected.insert(1000 + holder);
    for (int write = 0; write < writes; ++write) {
        const Outcome wanted = write % 6 == 2   ? Outcome::refusedStatement
                               : write % 6 == 5 ? Outcome::thrown
                                                : Outcome::committed;
        EXPECT_EQ(outcomes[write], wanted) << "write " << write;
        if (wanted == Outcome::committed) expected.insert(write + 1);
    }
    EXPECT_EQ(marks(), expected);
}

// A child process writes marks from many threads at once and reports each
// one the store acknowledged through a pipe; it is killed while groups are in
// flight. Every acknowledged mark must be stored.
TEST_P(GroupCommitTest, AKillWhileGroupsAreInFlightLosesOnlyUnacknowledgedWrites) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        std::unique_ptr<SqlDatabase> database = openBareDatabase();
        std::atomic<std::int64_t> next = 1;
        std::vector<std::thread> writers;
        writers.reserve(32);
        for (int writer = 0; writer < 32; ++writer) {
            writers.emplace_back([&] {
                for (;;) {
                    const std::int64_t id = next++;
                    database->transact(TransactionKind::decide,
                                       [&](SqlTransaction& transaction) { insertMark(transaction, id); });
                    if (::write(ends[1], &id, sizeof id) != sizeof id) ::_exit(1);
                }
            });
        }
        for (std::thread& writer : writers) writer.join();
        ::_exit(0);
    }
    ::close(ends[1]);
    std::set<std::int64_t> acknowledged;
    for (std::int64_t id; acknowledged.size() < 2000 && ::read(ends[0], &id, sizeof id) == sizeof id;) {
        acknowledged.insert(id);
    }
    ::kill(child, SIGKILL);
    for (std::int64_t id; ::read(ends[0], &id, sizeof id) == sizeof id;) acknowledged.insert(id);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(acknowledged.size(), 2000u);

    const std::set<std::int64_t> stored = marks();
    std::vector<std::int64_t> lost;
    for (std::int64_t id : acknowledged) {
        if (!stored.contains(id)) lost.push_back(id);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged writes lost, the first " << lost.front();
}

// Writes from many threads while PostgreSQL crashes: those acknowledged were
// taken to the disk before their answer, though each group commits without
// waiting and a shared flush follows.
TEST_P(GroupCommitTest, APostgresqlCrashWhileGroupsAreInFlightLosesNoAcknowledgedWrite) {
    if (GetParam() != Backend::postgresql) GTEST_SKIP() << "a PostgreSQL server's crash";
    std::unique_ptr<SqlDatabase> database = openBareDatabase();
    std::atomic<std::int64_t> next = 1;
    std::atomic<bool> crashed = false;
    std::mutex mutex;
    std::set<std::int64_t> acknowledged;
    std::vector<std::thread> writers;
    writers.reserve(32);
    for (int writer = 0; writer < 32; ++writer) {
        writers.emplace_back([&] {
            while (!crashed) {
                const std::int64_t id = next++;
                try {
                    database->transact(TransactionKind::decide,
                                       [&](SqlTransaction& transaction) { insertMark(transaction, id); });
                } catch (const StoreUnavailable&) {
                    continue;
                }
                std::lock_guard lock(mutex);
                acknowledged.insert(id);
            }
        });
    }
    while (next < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    store_testing::sharedPostgresServer().crash();
    crashed = true;
    for (std::thread& writer : writers) writer.join();
    store_testing::sharedPostgresServer().start();

    const std::set<std::int64_t> stored = marks();
    std::size_t lost = 0;
    for (std::int64_t id : acknowledged) lost += stored.contains(id) ? 0 : 1;
    EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged";
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupCommitTest, testing::Values(Backend::sqlite, Backend::postgresql),
                         store_testing::backendName);

}  // namespace
