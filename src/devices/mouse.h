#pragma once

#include <cstdint>

// 1 when a mouse driver is installed and its reset succeeded.
int mouseInit(int showPointer);
// Pointer column and row in screen pixels, and the button word.
void mouseRead(std::uint16_t* column, std::uint16_t* row, std::uint16_t* buttons);
void mouseSetPos(std::int16_t x, std::int16_t y);
