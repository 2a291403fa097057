// The clock a recording keeps: each record's 16-bit time, in the machine's
// timer ticks, counts on from the record before it, round a cycle of 65536
// ticks, so that a recording longer than the word holds keeps its times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace study {

inline constexpr std::int64_t recordedTickCycle = 65536;

// The ticks from one record's stored time to the next one's; nothing when
// the next goes back in time (by less than half the cycle, which no wrap
// can be).
std::optional<std::int64_t> ticksOnward(std::uint16_t earlier, std::uint16_t later);

// The time of the last whole record on the recording's clock: the first
// record's stored time and every step on from it, a step back counted as
// none. 0 for no records.
std::int64_t lastRecordTicks(std::span<const std::uint8_t> recording);

}  // namespace study
