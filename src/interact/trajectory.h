// The trajectory file's 8-byte record, shared by recording, replay and the
// analysis tools.
#pragma once

#include <cstdint>

struct PcFile;

// One step of an exploration path, 8 bytes little-endian in the file:
// viewX, viewY (16-bit), zoomLevel (8-bit), a reserved byte, elapsedTicks (16-bit).
struct TrajectoryRecord {
    std::int16_t viewX;
    std::int16_t viewY;
    std::int8_t zoomLevel;
    std::int16_t elapsedTicks;
};

constexpr int trajectoryRecordBytes = 8;
// Where in the record its elapsedTicks word lies.
constexpr int trajectoryTicksOffset = 6;

void encodeTrajectoryRecord(const TrajectoryRecord& record, std::uint8_t* bytes);
TrajectoryRecord decodeTrajectoryRecord(const std::uint8_t* bytes);
// One write of the 8-byte item; 1 when it was written.
int writeTrajectoryRecord(PcFile* file, const TrajectoryRecord& record);
// 1 and the record when the file holds another complete record, else 0.
int readTrajectoryRecord(PcFile* file, TrajectoryRecord* record);
