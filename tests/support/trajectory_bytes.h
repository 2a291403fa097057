#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "test_files.h"

namespace testing_support {

struct Record {
    int x;
    int y;
    int zoom;
    int ticks;
    bool operator==(const Record&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "(" << r.x << ", " << r.y << ", zoom " << r.zoom << ", tick " << r.ticks << ")";
}

// The whole records of a trajectory file; trailing bytes are left out.
std::vector<Record> decodeRecords(const Bytes& bytes);
Bytes encodeRecords(const std::vector<Record>& records);

}  // namespace testing_support
