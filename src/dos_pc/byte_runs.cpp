// The magnifier's byte runs on a 386: one string move for each run and one
// step back of the source between runs, with the runs' lengths read through
// an index that counts up to 0, so that a run costs five instructions besides
// its bytes.
#include "platform/byte_runs.h"

void copyByteRuns(std::uint8_t* destination, const std::uint8_t* source, const std::uint16_t* runLengths,
                  std::int16_t runCount) {
    if (runCount <= 0) {
        return;
    }
    const std::uint16_t* end = runLengths + runCount;
    std::int32_t index = -runCount;
    asm volatile(
        "1:\n\t"
        "movzwl (%[end],%[index],2), %%ecx\n\t"
        "addr32 rep movsb\n\t"
        "dec %%esi\n\t"
        "inc %[index]\n\t"
        "jnz 1b"
        : "+D"(destination), "+S"(source), [index] "+r"(index)
        : [end] "r"(end)
        : "ecx", "memory", "cc");
}
