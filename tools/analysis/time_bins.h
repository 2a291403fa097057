// Time bins: a recording cut into stretches of fixed length or into equal
// parts, each analysed as a recording of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/recording.h"

namespace analysis {

// "10s" (bins of that many seconds from the recording's start, the last
// one shorter) or "10" (each recording in that many equal parts).
struct BinRule {
    double seconds = 0.0;  // for fixed bins, else 0
    int parts = 0;         // for equal parts, else 0
};

// Throws tool::InputError naming what is wrong with the text.
BinRule parseBinRule(const std::string& text);

// The columns that say a row's bin, after the ones that say its recording.
const std::vector<std::string>& binColumns();

struct TimeBin {
    // Edges in ticks since the recording started. The viewer's time moves
    // in ticks, so edges fall on the tick nearest to where the rule puts
    // them: a view is never split inside a tick.
    std::int64_t startTicks = 0;
    std::int64_t endTicks = 0;
    // The part of the recording in [start, end), the last bin's end
    // included, with its time counted from the bin's start: the view shown
    // at the start is carried in, and a view shown at the end is added
    // there for no time, so that the bin lasts to its end.
    Recording part;

    double startSeconds() const { return static_cast<double>(startTicks) * tickSeconds; }
    double endSeconds() const { return static_cast<double>(endTicks) * tickSeconds; }
};

// Nothing for a recording without records.
std::vector<TimeBin> timeBins(const Recording& recording, const BinRule& rule);

}  // namespace analysis
