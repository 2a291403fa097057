// The viewport blit, unzoomed or magnified.
#pragma once

#include <cstdint>

// Copies a w x h rectangle of src (stride viewWidth) to the screen at (x, y).
// Only the part that lies on the 320 x 200 screen is drawn.
void blitToScreen(const std::uint8_t* src, std::int16_t sx, std::int16_t sy, std::int16_t x, std::int16_t y,
                  std::uint16_t w, std::uint16_t h);
// How a row is magnified: eight columns at a time in a 64-bit word, or as
// runs of consecutive source bytes, one block move each (platform/byte_runs.h),
// which costs less where registers are 32 bits wide (the DOS build).
// WebAssembly computes in 64 bits though its addresses are 32. Columns that
// fit neither are copied one byte at a time.
enum class MagnifyForm { wideWords, byteRuns };
#if defined(__wasm__)
constexpr bool wideRegisters = true;
#else
constexpr bool wideRegisters = sizeof(void*) >= 8;
#endif
constexpr MagnifyForm targetMagnifyForm = wideRegisters ? MagnifyForm::wideWords : MagnifyForm::byteRuns;
// Magnifies the source window from viewBuffer into zoomBuffer and shows it.
void renderZoomed(MagnifyForm form = targetMagnifyForm);
