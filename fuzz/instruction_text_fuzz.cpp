// A study's instructions as the instruction screen reads them: UTF-8 decoded
// over every byte, one cell a character or malformed sequence, and text that
// the check passes shown whole, in lines that fit, on every page.
#include <algorithm>
#include <numeric>

#include "fuzz_support.h"
#include "presentation/bitmap_font.h"
#include "presentation/study_screens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzzing::asText(data, size));
    const std::vector<presentation::TextCharacter> characters = presentation::charactersOf(text);
    const std::size_t bytes = std::accumulate(characters.begin(), characters.end(), std::size_t{0},
                                              [](std::size_t sum, const auto& c) { return sum + c.bytes; });
    fuzzing::require(bytes == text.size(), "the characters take every byte once");
    fuzzing::require(std::all_of(characters.begin(), characters.end(),
                                 [](const auto& c) { return c.bytes >= 1 && c.bytes <= 4 && c.code <= 0x110000; }),
                     "a character takes one to four bytes");

    const presentation::InstructionLines layout = presentation::instructionLines(text);
    fuzzing::require(layout.perPage <= 14 && layout.lastFirstLine() >= 0, "a page fits the screen");
    for (const int first : {-1, 0, layout.lastFirstLine(), layout.count + 1}) {
        presentation::instructionScreen(text, {1, 1}, first);
    }
    if (presentation::instructionProblems(text).empty()) {
        for (const std::string& line : presentation::wrapText(text, 48)) {
            fuzzing::require(presentation::cellCount(line) <= 48, "a line of text the check passes fits");
        }
    }
    return 0;
}
