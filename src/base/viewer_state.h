// The viewer's one global state record, shared by every subsystem, and the
// zoom geometry that the live loop, the replay loop and rendering all rely on.
#pragma once

#include <cstdint>

struct PcFile;

// Everything the viewer's operations share. There is one instance, `viewer`,
// and every operation reads and writes its fields directly.
struct ViewerState {
    // Viewport on the screen, fixed once the options are read.
    std::int16_t viewWidth;
    std::int16_t viewHeight;
    std::int16_t screenX;
    std::int16_t screenY;

    // The source window cut out of the mosaic.
    std::int16_t viewX;
    std::int16_t viewY;
    std::int16_t windowWidth;
    std::int16_t windowHeight;

    // Zoom step 0..25 and source pixels per viewport pixel, (50 - level) / 50.
    std::int8_t zoomLevel;
    float zoomScale;

    // The size shared by all four tiles.
    std::int16_t tileWidth;
    std::int16_t tileHeight;

    // Tiles 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    std::uint8_t* tiles[4];
    std::uint8_t* viewBuffer;
    std::uint8_t* zoomBuffer;
    // 256 entries of red, green, blue (0..63): the palette in force.
    std::uint8_t palette[768];

    char dataDir[96];
    char trajectoryPath[50];
    // Open while recording or replaying, nullptr otherwise.
    PcFile* trajectoryFile;

    // 1 when the speed probe found real arithmetic fast enough for zooming.
    std::int16_t fastFloat;
};

extern ViewerState viewer;

// The viewport when no option sets it: 256 x 160 at (48, 16).
constexpr std::int16_t defaultViewWidth = 256;
constexpr std::int16_t defaultViewHeight = 160;
constexpr std::int16_t defaultScreenX = 48;
constexpr std::int16_t defaultScreenY = 16;

constexpr std::int8_t maxZoomLevel = 25;
// What each loop's last drawn zoom level starts from: no level equals it.
constexpr std::uint8_t noZoomLevel = 255;

// Zoom scale and source-window size for the current zoom level.
void updateZoomGeometry();

// The largest window origin that keeps a window of windowSize inside a mosaic
// of two tiles of tileSize. A window larger than the mosaic can only sit at 0;
// composition then shows the mosaic and leaves the rest of the view black.
// The sum is taken in 32 bits: two tiles wider than 16,383 pixels would wrap
// in 16, and the origin itself is a 16-bit value.
inline std::int16_t panBound(std::int16_t tileSize, std::int16_t windowSize) {
    const std::int32_t bound = 2 * std::int32_t{tileSize} - windowSize;
    return static_cast<std::int16_t>(bound < 0 ? 0 : bound > 32767 ? 32767 : bound);
}
