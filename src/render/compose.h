// Composition of the source window from up to four tiles into viewBuffer.
#pragma once

#include <cstdint>

// Cuts the source window at (viewX, viewY) out of the 2 x 2 mosaic into the
// top-left corner of viewBuffer.
void composeView();
// Copies a w x h rectangle from a tile (stride tileWidth) into viewBuffer
// (stride viewWidth).
void copyBlock(const std::uint8_t* src, std::int16_t sx, std::int16_t sy, std::uint8_t* dst, std::int16_t dx,
               std::int16_t dy, std::uint16_t w, std::uint16_t h);
