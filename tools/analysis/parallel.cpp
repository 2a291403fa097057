/*
 * Hands out indexes from a shared atomic counter to a set of threads, the calling thread among
 * them. Workers only count what they have done; a separate watcher thread reads that count and
 * draws the bar. The workers are joined first, then the watcher, and only then is a stored
 * exception rethrown, since the threads use this function's local variables.
 */
#include "analysis/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace analysis {

std::size_t workerCount(std::size_t count) {
    // hardware_concurrency may return 0 when the number is not known.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min(cores, count));
}

void forEachInParallel(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work,
                       const std::string& progressLabel) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    ProgressBar progress(progressLabel, count);
    const auto run = [&](std::size_t worker) {
        // next++ gives each index to one thread only, and a thread busy with a long item does not
        // hold up the others.
        for (std::size_t index = next++; index < count; index = next++) {
            try {
                work(index, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> held(failureLock);
                if (!failure) failure = std::current_exception();
                // Moves the counter to the end so that no further index is handed out; items
                // already begun in other threads still run to their end.
                next = count;
            }
            ++done;
        }
    };
    std::vector<std::thread> threads;
    const std::size_t workers = workerCount(count);
    // Starts at 1 because the calling thread takes the part of worker 0 below.
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(run, worker);
    std::atomic<bool> finished{false};
    std::thread watcher;
    if (progress.enabled()) {
        watcher = std::thread([&] {
            while (!finished) {
                progress.update(done);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    finished = true;
    if (watcher.joinable()) watcher.join();
    // The watcher may have slept through the last items, so the final count is drawn here, after
    // its join: update() is never called from two threads at once.
    progress.update(done);
    if (failure) std::rethrow_exception(failure);
}

// A total of 0 turns the bar off, which also keeps update() from dividing by zero.
ProgressBar::ProgressBar(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), enabled_(isatty(STDERR_FILENO) == 1 && total > 0) {}

ProgressBar::~ProgressBar() {
    if (enabled_ && shownPercent_ >= 0) std::fputc('\n', stderr);
}

void ProgressBar::update(std::size_t done) {
    if (!enabled_) return;
    // 3 of 7 done gives 42%, drawn as 42 * 40 / 100 = 16 marks and 24 dots.
    const int percent = static_cast<int>(100 * std::min(done, total_) / total_);
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%% (%zu/%zu)", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), percent, std::min(done, total_), total_);
    std::fflush(stderr);
}

}  // namespace analysis
