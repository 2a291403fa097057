// Work over many files spread across the machine's cores, with a progress
// bar on standard error when that is a terminal.
#pragma once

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
std::size_t workerCount(std::size_t count);

// A one-line bar redrawn in place; silent when standard error is no terminal.
class ProgressBar {
public:
    ProgressBar(std::string label, std::size_t total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    void update(std::size_t done);
    bool enabled() const { return enabled_; }

private:
    std::string label_;
    std::size_t total_;
    int shownPercent_ = -1;
    bool enabled_;
};

}  // namespace analysis
