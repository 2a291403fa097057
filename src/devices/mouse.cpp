// Presence test, reset, reads and moves through the int 33h mouse driver.
#include "devices/mouse.h"

#include "platform/pc_services.h"

namespace {
constexpr std::uint8_t mouseInterrupt = 0x33;
constexpr std::uint16_t driverInstalled = 0xFFFF;
}  // namespace

int mouseInit(int showPointer) {
    const std::uint32_t vector = pcInterruptVector(mouseInterrupt);
    if ((vector & 0xFFFF) == 0 && (vector >> 16) == 0) {
        return 0;
    }
    if (pcMouseReset() != driverInstalled) {
        return 0;
    }
    if (showPointer != 0) {
        pcMouseShowPointer();
    }
    return 1;
}

void mouseRead(std::uint16_t* column, std::uint16_t* row, std::uint16_t* buttons) {
    std::uint16_t horizontal = 0;
    std::uint16_t vertical = 0;
    std::uint16_t buttonWord = 0;
    pcMouseReadState(&horizontal, &vertical, &buttonWord);
    *buttons = buttonWord;
    // The driver counts two units per pixel column in mode 13h.
    *column = static_cast<std::uint16_t>(horizontal >> 1);
    *row = vertical;
}

void mouseSetPos(std::int16_t x, std::int16_t y) {
    pcMouseSetPosition(static_cast<std::uint16_t>(2 * x), static_cast<std::uint16_t>(y));
}
