// The VGA adapter as the viewer uses it: mode 13h in and out, the DAC palette
// as one block, and direct writes into the screen memory.
#pragma once

#include <cstdint>

constexpr std::uint8_t graphicsMode = 0x13;
constexpr int screenWidth = 320;
constexpr int screenHeight = 200;

// The video mode found when the program entered the graphics mode.
extern std::uint16_t savedVideoMode;

std::uint8_t getVideoMode();
void setVideoMode(std::uint8_t mode);
// The two directions of switchVideoMode.
constexpr int enterGraphicsMode = 0;
constexpr int restoreVideoMode = 1;
// enterGraphicsMode saves the current mode and enters mode 13h unless it is
// on; restoreVideoMode puts the saved mode back unless it is still on.
void switchVideoMode(int direction);
void getPalette(std::uint8_t* table);
void setPalette(const std::uint8_t* table);
// Exchanges two entries of the palette copy and loads the whole copy.
void swapPaletteEntries(std::uint8_t a, std::uint8_t b);
// Copies count bytes (at least one) to consecutive screen offsets from (x, y).
void putRow(const std::uint8_t* source, std::int16_t count, std::int16_t y, std::int16_t x);
// putRow for rows rows from (x, y) down, the source rows sourceStride apart.
void putRows(const std::uint8_t* source, std::int16_t sourceStride, std::int16_t count, std::int16_t rows,
             std::int16_t y, std::int16_t x);
void putPixel(std::int32_t offset, std::uint8_t colour);
// count pixels of one colour at offset, offset + step, ...; each offset keeps
// its low 16 bits, as putPixel's does.
void putPixels(std::int32_t offset, std::int32_t step, std::int16_t count, std::uint8_t colour);
