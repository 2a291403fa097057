// The VGA adapter as the BIOS leaves it after mode sets and DAC loads.
#include "emulated_pc/devices/vga_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "emulated_pc/devices/standard_vga_palette.h"

namespace {

// Reads one DAC entry as its red, green and blue parts, so that a test can compare it whole.
std::array<std::uint8_t, 3> dacEntry(const pc::VgaAdapter& vga, std::uint8_t index) {
    std::array<std::uint8_t, 3> entry{};
    vga.dac().read(index, 1, entry.data());
    return entry;
}

TEST(VgaAdapter, SettingMode13ClearsMemoryAndLoadsTheStandardPalette) {
    pc::VgaAdapter vga(0x03);
    // Memory and DAC are both filled with other values first. Without that, the checks could pass
    // on what the adapter held from the beginning, and not on what the mode set did.
    std::fill_n(vga.memory(), 65536, std::uint8_t{0x55});
    const std::uint8_t grey[3] = {9, 9, 9};
    for (int i = 0; i < 256; ++i) vga.dac().write(static_cast<std::uint8_t>(i), 1, grey);

    ASSERT_TRUE(vga.setMode(0x13));
    EXPECT_EQ(vga.mode(), 0x13);
    EXPECT_TRUE(std::all_of(vga.memory(), vga.memory() + 65536, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(dacEntry(vga, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(dacEntry(vga, 1), (std::array<std::uint8_t, 3>{0, 0, 42}));
    EXPECT_EQ(dacEntry(vga, 15), (std::array<std::uint8_t, 3>{63, 63, 63}));
    EXPECT_EQ(dacEntry(vga, 17), (std::array<std::uint8_t, 3>{5, 5, 5}));
    // The palette's last eight entries are black, so they too must replace the grey written above.
    for (int i = 248; i < 256; ++i) {
        EXPECT_EQ(dacEntry(vga, static_cast<std::uint8_t>(i)), (std::array<std::uint8_t, 3>{0, 0, 0}));
    }
}

TEST(VgaAdapter, StandardPaletteHoldsSixBitValues) {
    EXPECT_TRUE(std::all_of(pc::standardVgaPalette.begin(), pc::standardVgaPalette.end(),
                            [](std::uint8_t v) { return v < 64; }));
    // Three bytes an entry: these are the first and third parts of entry 247, the last before the
    // black ones. They would show a table that had slipped by a byte or an entry.
    EXPECT_EQ(pc::standardVgaPalette[247 * 3], 11);
    EXPECT_EQ(pc::standardVgaPalette[247 * 3 + 2], 16);
}

// Mode 3 clears the memory as mode 13h does, but loads no palette, so a colour set by the program
// outlives the change.
TEST(VgaAdapter, OtherModesClearMemoryButKeepTheDac) {
    pc::VgaAdapter vga(0x13);
    const std::uint8_t colour[3] = {1, 2, 3};
    vga.dac().write(7, 1, colour);
    vga.memory()[100] = 4;
    ASSERT_TRUE(vga.setMode(0x03));
    EXPECT_EQ(vga.memory()[100], 0);
    EXPECT_EQ(dacEntry(vga, 7), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

TEST(VgaAdapter, ModeBit7KeepsMemoryAndUnknownModesChangeNothing) {
    pc::VgaAdapter vga(0x13);
    vga.memory()[5] = 9;
    // A refused mode returns false and leaves both the mode number and the memory as they were.
    EXPECT_FALSE(vga.setMode(0x14));
    EXPECT_FALSE(vga.setMode(0x6A));
    EXPECT_EQ(vga.mode(), 0x13);
    EXPECT_EQ(vga.memory()[5], 9);
    // 0x93 is 0x13 with bit 7 set. The bit asks for memory to be kept and is not part of the mode,
    // so mode() reports plain 0x13.
    ASSERT_TRUE(vga.setMode(0x93));
    EXPECT_EQ(vga.mode(), 0x13);
    EXPECT_EQ(vga.memory()[5], 9);
    // The constructor cannot return false as setMode does, so it throws on an unknown mode.
    EXPECT_THROW(pc::VgaAdapter(0x20), std::invalid_argument);
}

TEST(VgaAdapter, DacKeepsSixBitsAndItsIndexWraps) {
    pc::VgaAdapter vga(0x13);
    // Just the low six bits of a value are kept: 0xFF becomes 63, 0x40 becomes 0, and 0x3F stays
    // 63.
    const std::uint8_t two[6] = {0xFF, 0x40, 0x3F, 1, 2, 3};
    // Two entries from index 255 fill 255 and then 0. The read below wraps the same way, so
    // back[3] is the first part of entry 0.
    vga.dac().write(255, 2, two);
    EXPECT_EQ(dacEntry(vga, 255), (std::array<std::uint8_t, 3>{63, 0, 63}));
    EXPECT_EQ(dacEntry(vga, 0), (std::array<std::uint8_t, 3>{1, 2, 3}));
    std::uint8_t back[6] = {};
    vga.dac().read(255, 2, back);
    EXPECT_EQ(back[3], 1);
}

TEST(VgaAdapter, ScreenshotShowsTheLastGraphicsPicture) {
    pc::VgaAdapter vga(0x03);
    EXPECT_FALSE(vga.screenshotPicture().has_value()) << "never in mode 13h";

    vga.setMode(0x13);
    vga.memory()[0] = 1;
    // The last of the 320 x 200 pixels: 64,000 bytes of the memory make up the picture.
    vga.memory()[63999] = 2;
    const std::uint8_t red[3] = {63, 0, 0};
    vga.dac().write(1, 1, red);
    ASSERT_TRUE(vga.screenshotPicture().has_value());
    EXPECT_EQ(vga.screenshotPicture()->pixels[63999], 2);

    // Leaving mode 13h must copy the pixels and the DAC before memory is cleared. The writes that
    // follow change the live memory and entry 1, and neither may reach the kept picture.
    vga.setMode(0x03);
    vga.memory()[0] = 7;
    const std::uint8_t blue[3] = {0, 0, 63};
    vga.dac().write(1, 1, blue);
    const auto kept = vga.screenshotPicture();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->pixels[0], 1);
    EXPECT_EQ(kept->pixels[63999], 2);
    // Entry 1 starts at byte 3, so this is its red part, still 63 from before the switch.
    EXPECT_EQ(kept->dac[3], 63) << "the DAC as it was when 13h was left";

    vga.setMode(0x13);
    EXPECT_EQ(vga.screenshotPicture()->pixels[0], 0) << "back in 13h: the current, cleared screen";
}

}  // namespace
