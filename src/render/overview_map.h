// The overview map and its line drawing.
#pragma once

#include <cstdint>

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
