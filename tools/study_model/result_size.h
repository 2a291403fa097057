// How large a trial's result can grow, from what its recording can hold: the
// viewer writes at most one record a timer tick while it explores, and one
// more as it ends; a replay keeps the records of its path that it showed.
// The page sends the recording in base64 inside the result's JSON.
#pragma once

#include <cstdint>
#include <optional>

#include "study_model/study_file.h"

namespace study {

// The limit of a study that names none and has a trial that records
// without bound (it explores without a time limit).
inline constexpr std::uint64_t unboundedTrialResultBytes = 4 * 1024 * 1024;

// The most records a trial's recording can hold; nothing for a trial that
// explores without a time limit.
std::optional<std::uint64_t> mostRecords(const Study& study, const Trial& trial);

// The bytes of a result whose recording has this many records: the
// recording in base64 and room for every other field.
std::uint64_t resultBytesWith(std::uint64_t records);

// What max_result_bytes is when the study does not say: the result of its
// longest trial, or unboundedTrialResultBytes when that is larger or a
// trial records without bound.
std::uint64_t derivedMaxResultBytes(const Study& study);

// The seconds of steady movement after which a trial without a time limit
// makes a result larger than the limit.
double secondsUntilResultExceeds(std::uint64_t limit);

}  // namespace study
