// The mosaic program on DOS: the command tail of the program segment prefix
// becomes argc and argv for the program's entry operation.
#include <cstdint>

#include "dos_pc/dos_calls.h"
#include "driver/run_driver.h"
#include "platform/pc_services.h"

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

namespace {

constexpr std::uint16_t commandTailOffset = 0x80;
constexpr int mostArguments = 64;

char programName[] = "MOSAIC";
char commandTail[128];
char* arguments[mostArguments + 1];

int isSeparator(char c) { return c == ' ' || c == '\t'; }

// Splits the tail at blanks; the tail is a length byte, the text and a
// carriage return.
int splitCommandTail() {
    const std::uint16_t prefix = programSegment();
    const std::uint8_t stated = readFarByte(prefix, commandTailOffset);
    const std::uint8_t length = stated < sizeof commandTail ? stated : sizeof commandTail - 1;
    for (std::uint8_t i = 0; i < length; ++i) {
        commandTail[i] = static_cast<char>(readFarByte(prefix, static_cast<std::uint16_t>(commandTailOffset + 1 + i)));
    }
    commandTail[length] = '\0';
    int count = 0;
    arguments[count++] = programName;
    for (char* c = commandTail; *c != '\0' && *c != '\r' && count < mostArguments;) {
        if (isSeparator(*c)) {
            *c++ = '\0';
            continue;
        }
        arguments[count++] = c;
        while (*c != '\0' && *c != '\r' && !isSeparator(*c)) {
            ++c;
        }
        if (*c == '\r') {
            *c = '\0';
        }
    }
    arguments[count] = nullptr;
    return count;
}

}  // namespace

extern "C" [[noreturn]] void dosMain() {
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    const int count = splitCommandTail();
    pcExit(static_cast<std::int16_t>(runMosaic(count, arguments)));
}
