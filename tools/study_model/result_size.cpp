#include "study_model/result_size.h"

#include <algorithm>
#include <cmath>

#include "study_model/result_schema.h"

namespace study {
namespace {

// Every field of a result but its recording: the viewer's arguments, the
// browser's name, its messages and timer delays, with room to spare.
constexpr std::uint64_t otherFieldsBytes = 64 * 1024;
// The page ends a trial at its time limit on the next turn of the viewer,
// and the viewer's clock may run a little ahead of the page's.
constexpr double timeLimitSlackSeconds = 1.0;

std::uint64_t base64Bytes(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }

}  // namespace

std::optional<std::uint64_t> mostRecords(const Study& study, const Trial& trial) {
    std::optional<std::uint64_t> most;
    if (const std::optional<double> limit = timeLimitFor(study, trial)) {
        // A record each turn, a turn at least a tick, and the last as it ends.
        most = static_cast<std::uint64_t>(std::ceil((*limit + timeLimitSlackSeconds) / tickSeconds())) + 2;
    }
    if (trial.mode == TrialMode::replay && trial.replay) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*trial.replay, error);
        if (!error) most = std::min(most.value_or(size / recordBytes()), std::uint64_t{size / recordBytes()});
    }
    return most;
}

std::uint64_t resultBytesWith(std::uint64_t records) { return base64Bytes(records * recordBytes()) + otherFieldsBytes; }

std::uint64_t derivedMaxResultBytes(const Study& study) {
    std::uint64_t largest = 0;
    bool unbounded = study.trials.empty();
    for (const Trial& trial : study.trials) {
        const std::optional<std::uint64_t> records = mostRecords(study, trial);
        if (records) largest = std::max(largest, resultBytesWith(*records));
        unbounded = unbounded || !records;
    }
    return unbounded ? std::max(unboundedTrialResultBytes, largest) : largest;
}

double secondsUntilResultExceeds(std::uint64_t limit) {
    if (limit <= otherFieldsBytes) return 0;
    const std::uint64_t records = (limit - otherFieldsBytes) / 4 * 3 / recordBytes();
    return static_cast<double>(records) * tickSeconds();
}

}  // namespace study
