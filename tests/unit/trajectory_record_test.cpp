/*
 * Pins the eight-byte trajectory record format in both directions, with byte 5 reserved.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "interact/trajectory.h"

TEST(TrajectoryRecord, LayoutIsLittleEndianWithAReservedByte) {
    const TrajectoryRecord record{300, 40, 3, 182};
    std::uint8_t bytes[trajectoryRecordBytes];
    encodeTrajectoryRecord(record, bytes);
    // 300 is 0x012C, stored low byte first; the reserved byte must be written as 0.
    const std::uint8_t expected[] = {0x2C, 0x01, 0x28, 0x00, 0x03, 0x00, 0xB6, 0x00};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
}

TEST(TrajectoryRecord, DecodingIgnoresTheReservedByteAndKeepsSigns) {
    // 0xE7 is 231, or -25 as a signed byte; 0x5A must have no effect.
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0x00, 0x80, 0xE7, 0x5A, 0x00, 0x80};
    const TrajectoryRecord record = decodeTrajectoryRecord(bytes);
    EXPECT_EQ(record.viewX, -1);
    EXPECT_EQ(record.viewY, -32768);
    EXPECT_EQ(record.zoomLevel, -25);
    EXPECT_EQ(record.elapsedTicks, -32768);
}
