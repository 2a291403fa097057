// The block move that the magnifier makes of a row whose source columns step
// by 0 or 1: runs of consecutive source bytes, each after the first starting
// at the byte on which the one before ended, so that this byte appears twice.
// Each machine supplies its own; a 386 makes each run one string move.
#pragma once

#include <cstdint>

// Copies runCount runs to destination, one after the other: run k takes
// runLengths[k] bytes (at least 1 each) from source, and the next run starts
// one byte before where run k ended.
void copyByteRuns(std::uint8_t* destination, const std::uint8_t* source, const std::uint16_t* runLengths,
                  std::int16_t runCount);
