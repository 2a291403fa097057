// Write transactions run in groups: each lane (a connection and its thread)
// takes every transaction queued while it was busy, runs each in a savepoint
// of one database transaction and commits them with one flush. A caller is
// answered only once its group is committed, so a durable answer costs a
// share of a flush instead of a whole one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "serve/store/sql_database.h"

namespace serve {

struct QueuedWrite {
    TransactionKind kind = TransactionKind::decide;
    const std::function<void(SqlTransaction&)>* work = nullptr;
    std::exception_ptr failure;  // set by the lane: the work or the group's commit failed
    bool lostRace = false;       // set by the lane: the work lost a race and runs again in a later group
    int rounds = 0;
    std::promise<void> committed;
};

// Runs one group on a lane's own connection: begins one transaction (synced
// unless every write in it is a renewal), runs each write in a savepoint,
// rolls back only the savepoint of one that fails, and commits. A write that
// failed, or a group whose commit failed, is marked with its failure.
using GroupRunner = std::function<void(std::vector<QueuedWrite*>& group, bool durable)>;

class GroupCommit {
public:
    // maxRounds: how often a write that keeps losing races runs before it is
    // answered with StoreUnavailable.
    GroupCommit(std::vector<GroupRunner> lanes, std::size_t largestGroup, int maxRounds);
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Queues work and waits until its group is committed; rethrows what
    // made it fail.
    void run(TransactionKind kind, const std::function<void(SqlTransaction&)>& work);

private:
    void serveLane(const GroupRunner& runner);
    std::vector<QueuedWrite*> takeGroup();
    void finish(std::vector<QueuedWrite*>& group);

    std::size_t largestGroup_;
    int maxRounds_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<QueuedWrite*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace serve
