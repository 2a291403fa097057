#include "driver/hand_off_files.h"

#include "devices/vga.h"
#include "platform/pc_services.h"

std::int16_t readDataSetIndex() {
    PcFile* file = pcFileOpen("arg", "rb");
    if (file == nullptr) {
        return 0;
    }
    // A one-byte "arg" gives that byte; the missing high byte counts as 0.
    std::uint8_t bytes[2] = {0, 0};
    pcFileRead(bytes, 1, 2, file);
    pcFileClose(file);
    return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

void exitWithStatus(std::int16_t status) {
    switchVideoMode(1);
    PcFile* file = pcFileOpen("r", "wb");
    if (file != nullptr) {
        const auto word = static_cast<std::uint16_t>(status);
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
        pcFileWrite(bytes, 2, 1, file);
        pcFileClose(file);
    }
    pcExit(status);
}
