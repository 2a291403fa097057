// The screen dump for the comparison tests, and the diagnostics file: on DOS
// standard error is the screen, so diagnostics go to the file MOSAIC_LOG
// names, or nowhere.
#include "dos_pc/screen_dump.h"

#include <cstring>

#include "dos_pc/dos_environment.h"
#include "dos_pc/dos_handles.h"
#include "platform/pc_services.h"

namespace {
constexpr int pathCapacity = 80;
constexpr std::uint32_t screenBytes = 320 * 200;
std::uint8_t dac[768];
}  // namespace

void writeScreenDump() {
    char path[pathCapacity];
    if (!readEnvironmentValue("MOSAIC_SCREEN_DUMP", path, pathCapacity)) {
        return;
    }
    pcDacReadBlock(0, 256, dac);
    const int handle = dosCreate(path);
    if (handle == noHandle) {
        return;
    }
    dosWrite(handle, pcScreenMemory(), screenBytes);
    dosWrite(handle, dac, sizeof dac);
    dosClose(handle);
}

void pcWriteDiagnostic(const char* line) {
    char path[pathCapacity];
    if (line == nullptr || !readEnvironmentValue("MOSAIC_LOG", path, pathCapacity)) {
        return;
    }
    const int handle = dosOpenForAppending(path);
    if (handle == noHandle) {
        return;
    }
    dosWrite(handle, line, std::strlen(line));
    dosWrite(handle, "\r\n", 2);
    dosClose(handle);
}
