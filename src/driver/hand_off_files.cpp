// Reading "arg" and writing "r", the last step of every viewer-mode run.
#include "driver/hand_off_files.h"

#include "base/diagnostics.h"
#include "base/little_endian.h"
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
    return loadWord(bytes);
}

void exitWithStatus(std::int16_t status) {
    switchVideoMode(restoreVideoMode);
    PcFile* file = pcFileOpen("r", "wb");
    if (file == nullptr) {
        reportProblem("cannot create \"r\"; the status %d is in the exit code only", status);
    } else {
        std::uint8_t bytes[2];
        storeWord(bytes, status);
        const bool written = pcFileWrite(bytes, 2, 1, file) == 1;
        if (pcFileClose(file) != 0 || !written) {
            reportProblem("cannot write \"r\"; the status %d is in the exit code only", status);
        }
    }
    pcExit(status);
}
