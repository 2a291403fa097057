// Encoding, writing and reading trajectory records.
#include "interact/trajectory.h"

#include "base/little_endian.h"
#include "platform/pc_services.h"

void encodeTrajectoryRecord(const TrajectoryRecord& record, std::uint8_t* bytes) {
    storeWord(bytes, record.viewX);
    storeWord(bytes + 2, record.viewY);
    bytes[4] = static_cast<std::uint8_t>(record.zoomLevel);
    bytes[5] = 0;
    storeWord(bytes + trajectoryTicksOffset, record.elapsedTicks);
}

TrajectoryRecord decodeTrajectoryRecord(const std::uint8_t* bytes) {
    TrajectoryRecord record;
    record.viewX = loadWord(bytes);
    record.viewY = loadWord(bytes + 2);
    record.zoomLevel = static_cast<std::int8_t>(bytes[4]);
    record.elapsedTicks = loadWord(bytes + trajectoryTicksOffset);
    return record;
}

int writeTrajectoryRecord(PcFile* file, const TrajectoryRecord& record) {
    std::uint8_t bytes[trajectoryRecordBytes];
    encodeTrajectoryRecord(record, bytes);
    // The record is written as a single item, so a partial write counts as failure.
    return pcFileWrite(bytes, trajectoryRecordBytes, 1, file) == 1 ? 1 : 0;
}

int readTrajectoryRecord(PcFile* file, TrajectoryRecord* record) {
    std::uint8_t bytes[trajectoryRecordBytes];
    // A file that ends within a record gives 0 items, and the caller's record is left unchanged.
    if (pcFileRead(bytes, trajectoryRecordBytes, 1, file) != 1) {
        return 0;
    }
    *record = decodeTrajectoryRecord(bytes);
    return 1;
}
