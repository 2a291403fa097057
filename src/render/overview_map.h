// The overview map and its line drawing.
#pragma once

#include <cstdint>

// The map area, shared with the controlling program's screen: the outer
// outline's edges stop at the limits; the inner one can reach one column and
// one row further when the window touches the mosaic's right or bottom edge.
constexpr std::int16_t mapLeft = 220;
constexpr std::int16_t mapTop = 53;
constexpr std::int16_t mapRightLimit = 304;
constexpr std::int16_t mapBottomLimit = 104;
constexpr std::int16_t mapRightmostColumn = mapRightLimit + 1;
constexpr std::int16_t mapBottomRow = mapBottomLimit + 1;
// The outlines' colours, entries of the controlling program's palette.
constexpr std::uint8_t mapDrawColour = 15;
constexpr std::uint8_t mapEraseColour = 20;

struct OverviewRect {
    std::int16_t x;
    std::int16_t y;
    std::int16_t w;
    std::int16_t h;
};

// The source window, and the extent the viewport covers unzoomed, as last drawn.
extern OverviewRect overviewInner;
extern OverviewRect overviewOuter;

// Erases and redraws the map's outlines, then draws the viewport.
void drawOverviewMap();
void drawRectOutline(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, std::uint8_t colour);
void drawHLine(std::int16_t x, std::int16_t y, std::int16_t n, std::uint8_t colour);
void drawVLine(std::int16_t x, std::int16_t y, std::int16_t n, std::uint8_t colour);
