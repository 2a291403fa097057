// Work over many files spread across the machine's cores, with a progress
// line on standard error when that is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace analysis {

// Calls work(index, worker) for every index below count, on up to one thread
// per core; worker numbers run from 0 to workerCount(count) - 1, and one
// worker's calls never overlap. The first exception thrown is rethrown here
// once every thread has stopped.
void forEachInParallel(std::size_t count, const std::function<void(std::size_t index, std::size_t worker)>& work,
                       const std::string& progressLabel);
// As forEachInParallel, and consume(index) on the calling thread for every
// index in order, as soon as its work is done; the workers keep at most a
// few indices per core ahead of consume, so that what they make for it need
// not all be held at once.
void forEachInOrder(std::size_t count, const std::function<void(std::size_t index)>& work,
                    const std::function<void(std::size_t index)>& consume, const std::string& progressLabel);
std::size_t workerCount(std::size_t count);

// One line redrawn in place: what is done of the total, the rate and the
// time left at that rate. Silent when standard error is no terminal.
class ProgressBar {
public:
    ProgressBar(std::string label, std::size_t total, std::string unit = "files");
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    // Redraws at most ten times a second, and always once all is done.
    void update(std::size_t done);
    bool enabled() const { return enabled_; }

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    std::size_t total_;
    std::string unit_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point shown_{};
    bool drawn_ = false;
    bool enabled_;
};

}  // namespace analysis
