#include "study_model/recording_clock.h"

#include "interact/trajectory.h"

namespace study {

std::optional<std::int64_t> ticksOnward(std::uint16_t earlier, std::uint16_t later) {
    const std::int64_t forward = (later - earlier + recordedTickCycle) % recordedTickCycle;
    if (forward >= recordedTickCycle / 2) return std::nullopt;
    return forward;
}

std::int64_t lastRecordTicks(std::span<const std::uint8_t> recording) {
    const std::size_t count = recording.size() / trajectoryRecordBytes;
    std::int64_t ticks = 0;
    std::uint16_t stored = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const auto next = static_cast<std::uint16_t>(
            decodeTrajectoryRecord(recording.data() + index * trajectoryRecordBytes).elapsedTicks);
        ticks = index == 0 ? next : ticks + ticksOnward(stored, next).value_or(0);
        stored = next;
    }
    return ticks;
}

}  // namespace study
