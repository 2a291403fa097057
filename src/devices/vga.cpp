// Mode switching, the palette and screen writes over the video BIOS and the
// graphics window.
#include "devices/vga.h"

#include <cstring>

#include "base/viewer_state.h"
#include "platform/pc_services.h"

std::uint16_t savedVideoMode;

namespace {
constexpr long screenWindowBytes = 65536;
}  // namespace

std::uint8_t getVideoMode() { return pcVideoGetMode(); }

void setVideoMode(std::uint8_t mode) { pcVideoSetMode(mode); }

void switchVideoMode(int direction) {
    if (direction == enterGraphicsMode) {
        savedVideoMode = getVideoMode();
        if (savedVideoMode != graphicsMode) {
            setVideoMode(graphicsMode);
        }
    } else if (direction == restoreVideoMode) {
        if (getVideoMode() != savedVideoMode) {
            setVideoMode(static_cast<std::uint8_t>(savedVideoMode));
        }
    }
}

void getPalette(std::uint8_t* table) { pcDacReadBlock(0, 256, table); }

void setPalette(const std::uint8_t* table) { pcDacWriteBlock(0, 256, table); }

void swapPaletteEntries(std::uint8_t a, std::uint8_t b) {
    std::uint8_t* entryA = viewer.palette + 3 * a;
    std::uint8_t* entryB = viewer.palette + 3 * b;
    for (int component = 0; component < 3; ++component) {
        const std::uint8_t kept = entryA[component];
        entryA[component] = entryB[component];
        entryB[component] = kept;
    }
    setPalette(viewer.palette);
}

namespace {

void copyRowToScreen(std::uint8_t* screen, const std::uint8_t* source, std::int16_t count, std::int16_t y,
                     std::int16_t x) {
    // y * 320 without a multiplication: the byte exchange gives y * 256, two
    // shifts of that give y * 64.
    const auto row = static_cast<std::uint16_t>(y);
    const auto rowTimes256 = static_cast<std::uint16_t>((row << 8) | (row >> 8));
    auto offset = static_cast<std::uint16_t>(rowTimes256 + (rowTimes256 >> 2) + static_cast<std::uint16_t>(x));
    // At least one byte goes, as the count is tested after the copy.
    const long bytes = count < 1 ? 1 : count;
    if (offset + bytes <= screenWindowBytes) {
        std::memcpy(screen + offset, source, static_cast<std::size_t>(bytes));
        return;
    }
    // A row that runs past the end of the window continues at its start.
    for (long copied = 0; copied < bytes; ++copied) {
        screen[offset] = source[copied];
        offset = static_cast<std::uint16_t>(offset + 1);
    }
}

}  // namespace

void putRow(const std::uint8_t* source, std::int16_t count, std::int16_t y, std::int16_t x) {
    copyRowToScreen(pcScreenMemory(), source, count, y, x);
}

void putRows(const std::uint8_t* source, std::int16_t sourceStride, std::int16_t count, std::int16_t rows,
             std::int16_t y, std::int16_t x) {
    std::uint8_t* screen = pcScreenMemory();
    // Full-width rows on screen rows 0..199 lie one after another on the
    // screen as in the source: one block.
    if (count == screenWidth && sourceStride == screenWidth && x == 0 && y >= 0 && y + rows <= screenHeight) {
        std::memcpy(screen + y * screenWidth, source, static_cast<std::size_t>(rows) * screenWidth);
        return;
    }
    for (std::int16_t i = 0; i < rows; ++i) {
        copyRowToScreen(screen, source + i * sourceStride, count, static_cast<std::int16_t>(y + i), x);
    }
}

void putPixel(std::int32_t offset, std::uint8_t colour) {
    pcScreenMemory()[static_cast<std::uint16_t>(offset)] = colour;
}

void putPixels(std::int32_t offset, std::int32_t step, std::int16_t count, std::uint8_t colour) {
    std::uint8_t* screen = pcScreenMemory();
    for (std::int16_t k = 0; k < count; ++k) {
        screen[static_cast<std::uint16_t>(offset + step * k)] = colour;
    }
}
