// Applies the options after the four tile names to the viewer state.
#include "driver/options.h"

#include <string>

#include "base/diagnostics.h"
#include "base/fatal_exit.h"
#include "base/path_text.h"
#include "base/viewer_state.h"
#include "platform/pc_services.h"

namespace {

// Turns the arguments after the tile names into fields of the global viewer, from left to right,
// so a repeated size or position option keeps its last value. File names are joined to
// viewer.dataDir, which means a data set must be selected before applyOptions runs. A replay file
// that cannot be opened ends the run with status 105, while an argument without a dash is reported
// and skipped.
int isDecimalSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Keeps the low 16 bits as a signed number: 65,537 becomes 1 and 40,000 becomes -25,536.
std::int16_t lowWord(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

// "<dataDir>\<name>" into trajectoryPath; empty when it does not fit.
int setTrajectoryPath(const char* name) {
    return joinText(viewer.trajectoryPath, sizeof viewer.trajectoryPath, {viewer.dataDir, "\\", name});
}

void openReplayFile(const char* name) {
    if (!setTrajectoryPath(name)) {
        reportProblem("replay file %s\\%s: the path is longer than %zu characters", viewer.dataDir, name,
                      sizeof viewer.trajectoryPath - 1);
        exitWithStatus(105);
    }
    // An open file here is what later makes runMosaic choose replay. exitWithStatus does not
    // return, so the options never continue with a null file after a failed open.
    viewer.trajectoryFile = pcFileOpen(viewer.trajectoryPath, "rb");
    if (viewer.trajectoryFile == nullptr) {
        reportProblem("cannot open replay file %s", viewer.trajectoryPath);
        exitWithStatus(105);
    }
}

void reportIllegalArgument(const char* argument) {
    const std::string line = "Illegal argument \"" + std::string(argument) + "\".\n";
    pcWriteOutput(line.c_str());
}

}  // namespace

std::int32_t parseDecimal(const char* text) {
    while (isDecimalSpace(*text)) {
        ++text;
    }
    const bool negative = *text == '-';
    // One sign at most is taken; "+-5" stops at the second sign and gives 0.
    if (*text == '-' || *text == '+') {
        ++text;
    }
    // Unsigned arithmetic makes the wrap-around well defined: "4294967297" gives 1. Parsing stops
    // at the first non-digit, so "-12ab" gives -12.
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

void applyOptions(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            reportIllegalArgument(argument);
            continue;
        }
        // For a lone "-" value stays on the terminating zero instead of pointing past it.
        const char* value = argument[1] != '\0' ? argument + 2 : argument + 1;
        switch (upperCaseLetter(argument[1])) {
            case 'D':
                parseDecimal(value);
                break;
            case 'H':
                viewer.viewHeight = lowWord(parseDecimal(value));
                break;
            case 'W':
                viewer.viewWidth = lowWord(parseDecimal(value));
                break;
            case 'X':
                viewer.screenX = lowWord(parseDecimal(value));
                break;
            case 'Y':
                viewer.screenY = lowWord(parseDecimal(value));
                break;
            case 'S':
                // This changes the path without opening anything, so it does not select replay by
                // itself.
                setTrajectoryPath(value);
                break;
            case 'L':
                openReplayFile(value);
                break;
            default:
                // Unknown letters are passed over without a message.
                break;
        }
    }
}
