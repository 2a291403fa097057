#include "study_model/viewer_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

struct StatusCase {
    std::vector<std::uint8_t> bytes;
    std::optional<int> status;
};

TEST(ViewerStatus, IsOneSignedLittleEndianWordAndNothingElse) {
    const std::vector<StatusCase> cases = {
        {{0x00, 0x00}, 0},  {{0x01, 0x00}, 1},      {{0x00, 0x01}, 256},
        {{0xFF, 0xFF}, -1}, {{0x00, 0x80}, -32768}, {{0xFF, 0x7F}, 32767},
        {{}, std::nullopt}, {{0x01}, std::nullopt}, {{0x01, 0x00, 0x00}, std::nullopt},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(study::viewerStatus(c.bytes), c.status) << c.bytes.size() << " bytes";
    }
}

}  // namespace
