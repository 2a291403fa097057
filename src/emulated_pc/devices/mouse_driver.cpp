// The int 33h mouse driver.
#include "emulated_pc/devices/mouse_driver.h"

#include <algorithm>

namespace pc {

namespace {

// Where the driver's own code sits; any segment outside the BIOS and the
// program would do, what matters is that the vector is not empty.
constexpr std::uint32_t driverEntry = 0xC8000000;

// The driver's default mickey-to-unit ratio.
constexpr int horizontalMickeysPer8Units = 8;
constexpr int verticalMickeysPer8Units = 16;

bool reportsEvenColumns(std::uint8_t videoMode) { return videoMode == 0x0D || videoMode == 0x13; }

// Whole units in the motion and what is left over, both truncated towards
// zero so that motion up and motion down are treated alike.
int unitsOfMotion(int mickeys, int mickeysPer8Units, int& remainder) {
    const int eighths = remainder + mickeys * 8;
    const int units = eighths / mickeysPer8Units;
    remainder = eighths - units * mickeysPer8Units;
    return units;
}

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
    horizontalRemainder_ = 0;
    verticalRemainder_ = 0;
    horizontalMask_ = reportsEvenColumns(videoMode) ? 0xFFFE : 0xFFFF;
    buttons_ = 0;
    pointerLevel_ = -1;
    return presence_ == MousePresence::present ? 0xFFFF : 0;
}

void MouseDriver::showPointer() {
    if (pointerLevel_ < 0) ++pointerLevel_;
}

MouseState MouseDriver::state() const {
    if (presence_ == MousePresence::absent) return {};
    return {static_cast<std::uint16_t>(horizontal_ & horizontalMask_), static_cast<std::uint16_t>(vertical_), buttons_};
}

void MouseDriver::setPosition(std::uint16_t horizontal, std::uint16_t vertical) {
    placeAt(static_cast<std::int16_t>(horizontal), static_cast<std::int16_t>(vertical));
}

void MouseDriver::moveByMickeys(int horizontal, int vertical) {
    if (presence_ == MousePresence::absent) return;
    const int across = unitsOfMotion(horizontal, horizontalMickeysPer8Units, horizontalRemainder_);
    const int down = unitsOfMotion(vertical, verticalMickeysPer8Units, verticalRemainder_);
    placeAt(horizontal_ + across, vertical_ + down);
}

void MouseDriver::setButtons(std::uint16_t buttons) {
    if (presence_ != MousePresence::absent) buttons_ = buttons;
}

void MouseDriver::placeAt(int horizontal, int vertical) {
    if (presence_ == MousePresence::absent) return;
    horizontal_ = std::clamp(horizontal, 0, maxHorizontal_);
    vertical_ = std::clamp(vertical, 0, maxVertical_);
}

}  // namespace pc
