#include "interact/trajectory.h"

#include "platform/pc_services.h"

namespace {

void putWord(std::uint8_t* bytes, std::int16_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<std::uint8_t>(word & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(word >> 8);
}

std::int16_t getWord(const std::uint8_t* bytes) { return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8)); }

}  // namespace

void encodeTrajectoryRecord(const TrajectoryRecord& record, std::uint8_t* bytes) {
    putWord(bytes, record.viewX);
    putWord(bytes + 2, record.viewY);
    bytes[4] = static_cast<std::uint8_t>(record.zoomLevel);
    bytes[5] = 0;
    putWord(bytes + 6, record.elapsedTicks);
}

TrajectoryRecord decodeTrajectoryRecord(const std::uint8_t* bytes) {
    TrajectoryRecord record;
    record.viewX = getWord(bytes);
    record.viewY = getWord(bytes + 2);
    record.zoomLevel = static_cast<std::int8_t>(bytes[4]);
    record.elapsedTicks = getWord(bytes + 6);
    return record;
}

int writeTrajectoryRecord(PcFile* file, const TrajectoryRecord& record) {
    std::uint8_t bytes[trajectoryRecordBytes];
    encodeTrajectoryRecord(record, bytes);
    return pcFileWrite(bytes, trajectoryRecordBytes, 1, file) == 1 ? 1 : 0;
}

int readTrajectoryRecord(PcFile* file, TrajectoryRecord* record) {
    std::uint8_t bytes[trajectoryRecordBytes];
    if (pcFileRead(bytes, trajectoryRecordBytes, 1, file) != 1) {
        return 0;
    }
    *record = decodeTrajectoryRecord(bytes);
    return 1;
}
