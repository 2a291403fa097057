// Environment lookup for the DOS build: the block whose segment the program
// segment prefix holds at 2Ch.
#include "dos_pc/dos_environment.h"

#include "dos_pc/dos_calls.h"

namespace {
// Walks the environment block through far reads, one string at a time, until a name matches or an
// empty string ends the block.
constexpr std::uint16_t environmentSegmentOffset = 0x2C;
// DOS keeps an environment within 32 KiB.
constexpr std::uint16_t environmentLimit = 0x8000;
}  // namespace

int readEnvironmentValue(const char* name, char* value, int capacity) {
    // The cast keeps the low word of the four bytes read, which is the segment.
    const std::uint16_t segment = static_cast<std::uint16_t>(readFarDword(programSegment(), environmentSegmentOffset));
    std::uint16_t at = 0;
    while (at < environmentLimit && readFarByte(segment, at) != 0) {
        std::uint16_t matched = 0;
        while (name[matched] != '\0' && readFarByte(segment, static_cast<std::uint16_t>(at + matched)) ==
                                            static_cast<std::uint8_t>(name[matched])) {
            ++matched;
        }
        at = static_cast<std::uint16_t>(at + matched);
        // Requiring '=' right after the name keeps PATH from matching PATHEXT=.
        const bool found = name[matched] == '\0' && readFarByte(segment, at) == '=';
        if (found) {
            ++at;
            int length = 0;
            for (std::uint8_t c; (c = readFarByte(segment, at)) != 0; ++at) {
                // One byte stays reserved for the terminator, so a capacity of 4 takes three
                // characters.
                if (length + 1 >= capacity) {
                    return 0;
                }
                value[length++] = static_cast<char>(c);
            }
            value[length] = '\0';
            return 1;
        }
        while (at < environmentLimit && readFarByte(segment, at) != 0) {
            ++at;
        }
        // Steps over the string's zero to the next name.
        ++at;
    }
    return 0;
}
