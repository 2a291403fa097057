// The keyboard buffer: 15 keys as the BIOS holds them, extended keys as one
// key of two bytes, and the stop request's Esc ahead of a full buffer.
#include "emulated_pc/devices/keyboard_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> drain(pc::KeyboardBuffer& buffer) {
    std::vector<int> bytes;
    while (const auto byte = buffer.take()) bytes.push_back(*byte);
    return bytes;
}

std::vector<int> fill(pc::KeyboardBuffer& buffer, int keys, int firstCharacter) {
    std::vector<int> kept;
    for (int i = 0; i < keys; ++i) {
        if (buffer.push(static_cast<std::uint8_t>(firstCharacter + i))) kept.push_back(firstCharacter + i);
    }
    return kept;
}

TEST(KeyboardBuffer, HoldsFifteenKeysAndDropsFurtherOnes) {
    pc::KeyboardBuffer buffer;
    const std::vector<int> kept = fill(buffer, 20, 'a');
    EXPECT_EQ(kept.size(), 15u);
    EXPECT_EQ(drain(buffer), kept);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(fill(buffer, 3, 'x'), (std::vector<int>{'x', 'y', 'z'})) << "room again once read";
}

TEST(KeyboardBuffer, ExtendedKeyTakesOneSlotWithBothBytes) {
    pc::KeyboardBuffer buffer;
    fill(buffer, 13, 'a');
    EXPECT_TRUE(buffer.push(0));
    EXPECT_TRUE(buffer.push(0x52));
    EXPECT_TRUE(buffer.push('n'));
    // Full: an extended key is dropped whole, its scan code with its 0.
    EXPECT_FALSE(buffer.push(0));
    EXPECT_FALSE(buffer.push(0x48));
    const std::vector<int> bytes = drain(buffer);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(std::vector<int>(bytes.end() - 3, bytes.end()), (std::vector<int>{0, 0x52, 'n'}));
}

// Found by fuzzing the live loop: a 0 read before its scan code came let the
// program take the next key's 0 for the scan code, and the stop request's Esc
// for the scan code after that.
TEST(KeyboardBuffer, ExtendedKeyIsThereOnlyWithItsScanCode) {
    pc::KeyboardBuffer buffer;
    buffer.push(0);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.take(), std::nullopt);
    buffer.push(0x48);
    buffer.push(0);
    EXPECT_FALSE(buffer.empty());
    EXPECT_EQ(buffer.take(), 0);
    EXPECT_EQ(buffer.take(), 0x48);
    EXPECT_EQ(buffer.take(), std::nullopt) << "the second key's 0 waits for its scan code";
    buffer.replaceTypeAhead(27);
    EXPECT_EQ(drain(buffer), (std::vector<int>{27}));
}

TEST(KeyboardBuffer, StopKeyGoesAheadOfAFullBufferAndKeepsAHalfReadKeyWhole) {
    pc::KeyboardBuffer buffer;
    fill(buffer, 15, 'a');
    buffer.replaceTypeAhead(27);
    EXPECT_EQ(drain(buffer), (std::vector<int>{27}));

    buffer.push(0);
    buffer.push(0x48);
    fill(buffer, 14, 'a');
    EXPECT_EQ(buffer.take(), 0);
    buffer.replaceTypeAhead(27);
    EXPECT_EQ(drain(buffer), (std::vector<int>{0x48, 27}));
}

}  // namespace
