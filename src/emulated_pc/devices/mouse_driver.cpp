#include "emulated_pc/devices/mouse_driver.h"

#include <algorithm>

namespace pc {

namespace {

// Where the driver's own code sits; any segment outside the BIOS and the
// program would do, what matters is that the vector is not empty.
constexpr std::uint32_t driverEntry = 0xC8000000;

int lastRowOfMode(std::uint8_t videoMode) {
    switch (videoMode) {
        case 0x0F:
        case 0x10:
            return 349;
        case 0x11:
        case 0x12:
            return 479;
        default:
            return 199;
    }
}

}  // namespace

MouseDriver::MouseDriver(MousePresence presence) : presence_(presence) {}

std::uint32_t MouseDriver::interruptVector() const { return presence_ == MousePresence::absent ? 0 : driverEntry; }

std::uint16_t MouseDriver::reset(std::uint8_t videoMode) {
    if (presence_ == MousePresence::absent) return 0;
    maxHorizontal_ = 639;
    maxVertical_ = lastRowOfMode(videoMode);
    horizontal_ = (maxHorizontal_ + 1) / 2;
    vertical_ = (maxVertical_ + 1) / 2;
    buttons_ = 0;
    pointerLevel_ = -1;
    return presence_ == MousePresence::present ? 0xFFFF : 0;
}

void MouseDriver::showPointer() {
    if (pointerLevel_ < 0) ++pointerLevel_;
}

MouseState MouseDriver::state() const {
    if (presence_ == MousePresence::absent) return {};
    return {static_cast<std::uint16_t>(horizontal_), static_cast<std::uint16_t>(vertical_), buttons_};
}

void MouseDriver::setPosition(std::uint16_t horizontal, std::uint16_t vertical) {
    placeAt(static_cast<std::int16_t>(horizontal), static_cast<std::int16_t>(vertical));
}

void MouseDriver::moveBy(int horizontal, int vertical) { placeAt(horizontal_ + horizontal, vertical_ + vertical); }

void MouseDriver::setButtons(std::uint16_t buttons) {
    if (presence_ != MousePresence::absent) buttons_ = buttons;
}

void MouseDriver::placeAt(int horizontal, int vertical) {
    if (presence_ == MousePresence::absent) return;
    horizontal_ = std::clamp(horizontal, 0, maxHorizontal_);
    vertical_ = std::clamp(vertical, 0, maxVertical_);
}

}  // namespace pc
