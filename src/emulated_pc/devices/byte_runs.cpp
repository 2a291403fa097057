// The magnifier's byte runs on the emulated PC: a plain copy of each run.
#include "platform/byte_runs.h"

#include <cstring>

void copyByteRuns(std::uint8_t* destination, const std::uint8_t* source, const std::uint16_t* runLengths,
                  std::int16_t runCount) {
    for (std::int16_t k = 0; k < runCount; ++k) {
        std::memcpy(destination, source, runLengths[k]);
        destination += runLengths[k];
        source += runLengths[k] - 1;
    }
}
