// The int 33h mouse driver: position, range, buttons and pointer level.
#pragma once

#include <cstdint>

namespace pc {

// Whether a driver is installed, and whether its reset finds a mouse.
enum class MousePresence { present, absent, resetFails };

struct MouseState {
    std::uint16_t horizontal = 0;
    std::uint16_t vertical = 0;
    std::uint16_t buttons = 0;
};

// The int 33h mouse driver, positions in driver units (640 across in mode 13h).
// The mouse reports motion in mickeys; the driver turns them into units at its
// default ratio of 8 mickeys per 8 units across and 16 per 8 units down.
class MouseDriver {
public:
    explicit MouseDriver(MousePresence presence);

    // The int 33h vector: empty without a driver.
    std::uint32_t interruptVector() const;
    // Function 0 in the given video mode: range and horizontal granularity for
    // the mode, pointer centred and hidden, no button down, no motion pending.
    // FFFFh, or 0 when no mouse answers.
    std::uint16_t reset(std::uint8_t videoMode);
    void showPointer();
    bool pointerShown() const { return pointerLevel_ >= 0; }
    // In modes 0Dh and 13h the horizontal position has bit 0 clear, as the
    // driver reports it for screens 320 pixels across.
    MouseState state() const;
    // Function 4: the position as the signed words the driver takes, clamped
    // into the range.
    void setPosition(std::uint16_t horizontal, std::uint16_t vertical);
    // Motion from the mouse; what does not make a whole unit yet is kept for
    // the next motion in the same direction, or cancelled by one back.
    void moveByMickeys(int horizontal, int vertical);
    void setButtons(std::uint16_t buttons);

private:
    void placeAt(int horizontal, int vertical);

    MousePresence presence_;
    int maxHorizontal_ = 639;
    int maxVertical_ = 199;
    int horizontal_ = 320;
    int vertical_ = 100;
    // Motion not yet passed on, in eighths of a mickey.
    int horizontalRemainder_ = 0;
    int verticalRemainder_ = 0;
    std::uint16_t horizontalMask_ = 0xFFFF;
    std::uint16_t buttons_ = 0;
    // Hidden below 0, as the driver's internal cursor flag.
    int pointerLevel_ = -1;
};

}  // namespace pc
