#include "analysis/parallel.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace analysis {
namespace {

// How many indices per worker forEachInOrder lets run ahead of consume.
constexpr std::size_t aheadPerWorker = 8;

// Each file's work allocates and frees a few megabytes (its records, its
// coverage grid). By default glibc hands the freed top of each thread's heap
// back to the kernel and the next file faults it in again, page by page:
// 650,000 page faults and most of the time in the kernel for 1,000
// ten-minute recordings. Kept instead, the memory is reused; the most held
// is still about one file's worth per thread.
void keepFreedMemoryForReuse() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int largest = 256 << 20;
        mallopt(M_TRIM_THRESHOLD, largest);
        mallopt(M_MMAP_THRESHOLD, largest / 8);
    });
}

// Runs run(worker) on that many threads, the calling one among them.
void onThreads(std::size_t workers, const std::function<void(std::size_t)>& run) {
    keepFreedMemoryForReuse();
    std::vector<std::thread> threads;
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(run, worker);
    run(0);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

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
    onThreads(workerCount(count), [&](std::size_t worker) {
        for (std::size_t index = next++; index < count; index = next++) {
            try {
                work(index, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> held(failureLock);
                if (!failure) failure = std::current_exception();
                next = count;
            }
            ++done;
        }
    });
    finished = true;
    if (watcher.joinable()) watcher.join();
    progress.update(done);
    if (failure) std::rethrow_exception(failure);
}

void forEachInOrder(std::size_t count, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& consume, const std::string& progressLabel) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> ready(count, false);
    std::size_t next = 0;
    std::size_t consumed = 0;
    bool stopped = false;
    std::exception_ptr failure;
    const std::size_t ahead = aheadPerWorker * workerCount(count);
    ProgressBar progress(progressLabel, count);
    // The calling thread consumes; the others work.
    onThreads(workerCount(count) + 1, [&](std::size_t worker) {
        std::unique_lock<std::mutex> held(lock);
        if (worker == 0) {
            for (; consumed < count; ++consumed) {
                changed.wait(held, [&] { return stopped || ready[consumed]; });
                if (stopped) break;
                held.unlock();
                try {
                    consume(consumed);
                } catch (...) {
                    held.lock();
                    failure = std::current_exception();
                    stopped = true;
                    break;
                }
                progress.update(consumed + 1);
                held.lock();
                changed.notify_all();
            }
            stopped = true;
            changed.notify_all();
            return;
        }
        while (true) {
            changed.wait(held, [&] { return stopped || next >= count || next < consumed + ahead; });
            if (stopped || next >= count) return;
            const std::size_t index = next++;
            held.unlock();
            try {
                work(index);
            } catch (...) {
                held.lock();
                if (!failure) failure = std::current_exception();
                stopped = true;
                changed.notify_all();
                return;
            }
            held.lock();
            ready[index] = true;
            changed.notify_all();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

ProgressBar::ProgressBar(std::string label, std::size_t total, std::string unit)
    : label_(std::move(label)),
      total_(total),
      unit_(std::move(unit)),
      enabled_(isatty(STDERR_FILENO) == 1 && total > 0) {}

ProgressBar::~ProgressBar() {
    if (enabled_ && drawn_) std::fputc('\n', stderr);
}

void ProgressBar::update(std::size_t done) {
    if (!enabled_) return;
    done = std::min(done, total_);
    const Clock::time_point now = Clock::now();
    if (drawn_ && done < total_ && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const int percent = static_cast<int>(100 * done / total_);
    constexpr int width = 30;
    const int filled = percent * width / 100;
    std::string left = "--";
    if (rate > 0) {
        const long remaining = std::lround(static_cast<double>(total_ - done) / rate);
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
        left = text;
    }
    std::fprintf(stderr, "\r%s [%s%s] %3d%% %zu/%zu %s, %.1f/s, %s left\033[K", label_.c_str(),
                 std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), percent, done, total_,
                 unit_.c_str(), rate, left.c_str());
    std::fflush(stderr);
}

}  // namespace analysis
