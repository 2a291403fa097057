#include "serve/store/group_commit.h"

#include <algorithm>

#include "serve/store/result_store.h"

namespace serve {

GroupCommit::GroupCommit(std::vector<GroupRunner> lanes, std::size_t largestGroup, int maxRounds)
    : largestGroup_(largestGroup), maxRounds_(maxRounds) {
    for (GroupRunner& runner : lanes) {
        threads_.emplace_back([this, runner = std::move(runner)] { serveLane(runner); });
    }
}

GroupCommit::~GroupCommit() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void GroupCommit::run(TransactionKind kind, const std::function<void(SqlTransaction&)>& work) {
    QueuedWrite write;
    write.kind = kind;
    write.work = &work;
    std::future<void> committed = write.committed.get_future();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&write);
    }
    queued_.notify_one();
    committed.get();
}

void GroupCommit::serveLane(const GroupRunner& runner) {
    for (;;) {
        std::vector<QueuedWrite*> group = takeGroup();
        if (group.empty()) return;
        const bool durable = std::any_of(
            group.begin(), group.end(), [](const QueuedWrite* write) { return write->kind != TransactionKind::renew; });
        try {
            runner(group, durable);
        } catch (...) {
            for (QueuedWrite* write : group) {
                if (!write->failure) write->failure = std::current_exception();
            }
        }
        finish(group);
    }
}

// Everything queued, up to the largest group; empty once stopping with
// nothing left.
std::vector<QueuedWrite*> GroupCommit::takeGroup() {
    std::unique_lock lock(mutex_);
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    std::vector<QueuedWrite*> group;
    while (!queue_.empty() && group.size() < largestGroup_) {
        group.push_back(queue_.front());
        queue_.pop_front();
    }
    return group;
}

// Answers each write of a group that ended; one that lost a race goes back
// to the queue, with its failure cleared, for a later group.
void GroupCommit::finish(std::vector<QueuedWrite*>& group) {
    std::vector<QueuedWrite*> again;
    for (QueuedWrite* write : group) {
        if (write->lostRace && !write->failure && ++write->rounds < maxRounds_) {
            write->lostRace = false;
            again.push_back(write);
        } else if (write->lostRace && !write->failure) {
            write->committed.set_exception(
                std::make_exception_ptr(StoreUnavailable("the database is busy: a write kept losing races")));
        } else if (write->failure) {
            write->committed.set_exception(write->failure);
        } else {
            write->committed.set_value();
        }
    }
    if (again.empty()) return;
    {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), again.begin(), again.end());
    }
    queued_.notify_one();
}

}  // namespace serve
