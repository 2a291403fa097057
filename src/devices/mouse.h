// The int 33h mouse driver as the viewer uses it: presence and reset, the
// pointer in screen pixels, and placing it.
#pragma once

#include <cstdint>

// mouseInit's showPointer: the viewer keeps the pointer hidden.
constexpr int keepPointerHidden = 0;

// 1 when a mouse driver is installed and its reset succeeded; the pointer is
// shown only when showPointer is not 0.
int mouseInit(int showPointer);
// Pointer column and row in screen pixels, and the button word.
void mouseRead(std::uint16_t* column, std::uint16_t* row, std::uint16_t* buttons);
void mouseSetPos(std::int16_t x, std::int16_t y);
