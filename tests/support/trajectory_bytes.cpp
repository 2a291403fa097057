/*
 * Converts between Record values and the eight-byte records of a trajectory file: x and y as
 * little-endian words, zoom as a signed byte, a filler byte, then the ticks word.
 */
#include "trajectory_bytes.h"

namespace testing_support {

namespace {

int signedWord(const Bytes& bytes, std::size_t at) {
    // The cast brings back the sign: FF FF reads as -1, not 65535.
    return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void appendWord(Bytes& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<Record> decodeRecords(const Bytes& bytes) {
    std::vector<Record> records;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        records.push_back({signedWord(bytes, at), signedWord(bytes, at + 2), static_cast<std::int8_t>(bytes[at + 4]),
                           signedWord(bytes, at + 6)});
    }
    return records;
}

Bytes encodeRecords(const std::vector<Record>& records) {
    Bytes bytes;
    for (const Record& r : records) {
        appendWord(bytes, r.x);
        appendWord(bytes, r.y);
        bytes.push_back(static_cast<std::uint8_t>(r.zoom));
        // The filler keeps ticks at offset 6, where decodeRecords reads it.
        bytes.push_back(0);
        appendWord(bytes, r.ticks);
    }
    return bytes;
}

}  // namespace testing_support
