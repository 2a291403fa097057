// The pictures of a study: the controlling screen the viewer starts on and the
// instruction screen shown before each trial.
#include "presentation/study_screens.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "presentation/bitmap_font.h"
#include "render/overview_map.h"

namespace presentation {
namespace {

// Both edge columns belong to the map, hence the + 1; the rows below are counted the same way.
constexpr int mapWidth = mapRightmostColumn - mapLeft + 1;
constexpr int mapHeight = mapBottomRow - mapTop + 1;
constexpr int helpLeft = 216;
constexpr int helpTop = 116;
constexpr int lineHeight = 10;

std::string placeText(TrialPosition position) {
    return "TRIAL " + std::to_string(position.index) + " OF " + std::to_string(position.count);
}

// The white space that separates words when text is wrapped, besides the space.
bool isTextSpace(char32_t character) {
    return character == U'\t' || character == U'\r' || character == U'\v' || character == U'\f';
}

// U+XXXX, and the character itself (its bytes in the text) where it can be printed.
std::string describeCharacter(char32_t character, std::string_view bytes) {
    // The longest code, such as U+10FFFF, takes 8 characters and the terminator; shorter ones are
    // padded to four digits, so a tab is U+0009.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    const bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
    return control ? std::string(code) : std::string(code) + " \"" + std::string(bytes) + "\"";
}

}  // namespace

std::vector<std::string> keyHelp(TrialMode mode) {
    if (mode == TrialMode::replay) {
        return {"REPLAY OF A PATH", "ESC    END"};
    }
    return {"MOUSE  PAN", "LEFT   ZOOM IN", "RIGHT  ZOOM OUT", "SPACE  CENTRE", "R      RECORD", "ESC    END"};
}

ScreenImage controllingScreen(const Viewport& viewport, TrialMode mode, TrialPosition position,
                              bool recordingStartsOff) {
    ScreenImage screen;
    screen.fill(0, 0, ScreenImage::width, ScreenImage::height, colour::background);
    drawText(screen, 8, 4, placeText(position), colour::heading);
    // The label is there from the start, invisible in the background's colour.
    if (mode == TrialMode::replay) {
        drawText(screen, indicatorArea.x + 2 * glyphCellWidth, indicatorArea.y + 1, "REPLAY", colour::replayLabel);
    } else {
        screen.fill(indicatorArea.x, indicatorArea.y, indicatorArea.width, indicatorArea.height,
                    colour::recordingLabel);
        drawText(screen, indicatorArea.x + 1, indicatorArea.y + 1, "* RECORDING", colour::background);
        if (recordingStartsOff) {
            // Drawn over the finished label, because each pixel's colour depends on what lies
            // beneath it. On the fill it takes steadyRed and vanishes when the fill turns red; on
            // a letter it takes recordingRed, which the swap gives the background's colour, so the
            // letter is whole again. The 13 letters take 13 x 6 - 1 = 77 columns, 237 to 313, and
            // 313 is the area's last column, so no pixel falls outside the fill.
            forEachTextPixel("NOT RECORDING", [&screen](int column, int row) {
                const int x = indicatorArea.x + 1 + column;
                const int y = indicatorArea.y + 1 + row;
                screen.set(x, y, screen.at(x, y) == colour::recordingLabel ? colour::steadyRed : colour::recordingRed);
            });
        }
    }

    drawText(screen, mapLeft, mapTop - 12, "WHERE YOU ARE", colour::text);
    // The frame runs two pixels outside the map and the fill starts one pixel outside it, which
    // leaves a margin of one pixel in the erase colour between map and frame.
    screen.outline(mapLeft - 2, mapTop - 2, mapWidth + 4, mapHeight + 4, colour::frame);
    screen.fill(mapLeft - 1, mapTop - 1, mapWidth + 2, mapHeight + 2, colour::mapBackground);

    const std::vector<std::string> help = keyHelp(mode);
    for (std::size_t i = 0; i < help.size(); ++i) {
        drawText(screen, helpLeft, helpTop + static_cast<int>(i) * lineHeight, help[i], colour::text);
    }

    // The viewport is drawn last, so it covers whatever reaches into it. Where it touches the
    // screen's edge, its frame falls outside the picture and is cut.
    screen.outline(viewport.x - 1, viewport.y - 1, viewport.width + 2, viewport.height + 2, colour::frame);
    screen.fill(viewport.x, viewport.y, viewport.width, viewport.height, colour::viewportBlack);
    return screen;
}

namespace {

constexpr int instructionLeft = 16;
constexpr int instructionTop = 34;
// (320 - 2 x 16) / 6 = 48 cells to a line.
constexpr std::size_t instructionColumns = (ScreenImage::width - 2 * instructionLeft) / glyphCellWidth;
// Text of up to 14 lines is shown whole; longer text scrolls by pages of 13,
// which leave room for the signs that say there is more above or below.
constexpr int linesThatFit = 14;
constexpr int linesPerScrolledPage = 13;

// For text that fits, perPage equals count, so scrolls() is false and lastFirstLine() is 0, with
// no lines at all too. 20 lines give pages of 13 and a last first line of 7.
InstructionLines layoutOf(const std::vector<std::string>& lines) {
    const int count = static_cast<int>(lines.size());
    return {count, count <= linesThatFit ? count : linesPerScrolledPage};
}

}  // namespace

// Wraps and lays out as instructionScreen does, so a caller that scrolls by these numbers agrees
// with what is drawn.
InstructionLines instructionLines(const std::string& instructions) {
    return layoutOf(wrapText(instructions, instructionColumns));
}

ScreenImage instructionScreen(const std::string& instructions, TrialPosition position, int firstLine) {
    ScreenImage screen;
    screen.fill(0, 0, ScreenImage::width, ScreenImage::height, colour::background);
    drawText(screen, instructionLeft, 14, placeText(position), colour::heading);
    const std::vector<std::string> lines = wrapText(instructions, instructionColumns);
    const InstructionLines layout = layoutOf(lines);
    // perPage is at most count, so the upper bound is never negative, as clamp requires, and first
    // + i stays below count: with 20 lines, a firstLine of 99 becomes 7 and the page ends at index
    // 19.
    const int first = std::clamp(firstLine, 0, layout.lastFirstLine());
    for (int i = 0; i < layout.perPage; ++i) {
        drawText(screen, instructionLeft, instructionTop + i * lineHeight,
                 lines[static_cast<std::size_t>(first) + static_cast<std::size_t>(i)], colour::text);
    }
    if (!layout.scrolls()) {
        drawText(screen, instructionLeft, 180, "CLICK OR PRESS A KEY TO START", colour::mapOutline);
        return screen;
    }
    if (first > 0) drawText(screen, instructionLeft, 24, "MORE ABOVE: ↑ OR PGUP", colour::heading);
    if (first < layout.lastFirstLine()) {
        // For a page of 13 lines this is 34 + 130 + 2 = 166, between the last line, whose pixels
        // end at 160, and the prompt at 180.
        drawText(screen, instructionLeft, instructionTop + layout.perPage * lineHeight + 2, "MORE BELOW: ↓ OR PGDN",
                 colour::heading);
    }
    drawText(screen, instructionLeft, 180, "SPACE, ENTER OR CLICK TO START", colour::mapOutline);
    return screen;
}

namespace {

// Characters a word processor puts in that show nothing.
bool isInvisible(char32_t character) {
    return character == U'\u00AD' || (character >= U'\u200B' && character <= U'\u200D') || character == U'\u2060' ||
           character == U'\uFEFF';
}

// The characters of one line the font lacks, named together with what to do.
std::optional<std::string> missingLetters(const std::string& line) {
    std::vector<std::string> named;
    bool invisible = false;
    for (std::size_t at = 0; at < line.size();) {
        const TextCharacter character = characterAt(line, at);
        if (!fontDraws(character.code) && !isTextSpace(character.code)) {
            const std::string name = describeCharacter(character.code, line.substr(at, character.bytes));
            if (std::find(named.begin(), named.end(), name) == named.end()) named.push_back(name);
            invisible = invisible || isInvisible(character.code);
        }
        at += character.bytes;
    }
    if (named.empty()) return std::nullopt;
    std::string what = named.size() == 1 ? "the font has no letter " : "the font has no letters ";
    for (std::size_t k = 0; k < named.size(); ++k) what += (k == 0 ? "" : ", ") + named[k];
    return what + (invisible ? " (an invisible sign a word processor puts in: remove it)"
                             : " (the font has A-Z, digits, accented letters, punctuation, typographic quotes "
                               "and dashes, « » ‹ › … • × ° € ¡ ¿)");
}

}  // namespace

std::vector<TextProblem> instructionProblems(const std::string& instructions) {
    std::vector<TextProblem> problems;
    std::istringstream lines(instructions);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::vector<TextCharacter> characters = charactersOf(line);
        if (std::any_of(characters.begin(), characters.end(),
                        [](const TextCharacter& c) { return c.code == malformedUtf8; })) {
            problems.push_back({number, "malformed UTF-8"});
            continue;
        }
        if (std::optional<std::string> missing = missingLetters(line)) problems.push_back({number, *missing});
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (const std::size_t cells = cellCount(word); cells > instructionColumns) {
                problems.push_back({number, "the word \"" + wrapText(word, 20).front() +
                                                "...\" is longer than a line (" + std::to_string(cells) +
                                                " letters, at most " + std::to_string(instructionColumns) + ")"});
            }
        }
    }
    return problems;
}

Palette screenPalette(const std::array<std::uint8_t, 768>& standardDac, std::uint8_t (*toEightBits)(std::uint8_t)) {
    Palette palette;
    // All 768 bytes are converted first and our entries written over them afterwards; the other
    // way round the standard colours would replace ours.
    std::transform(standardDac.begin(), standardDac.end(), palette.begin(), toEightBits);
    const auto set = [&palette](std::uint8_t entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        palette[entry * 3u] = r;
        palette[entry * 3u + 1] = g;
        palette[entry * 3u + 2] = b;
    };
    // One colour shared by three entries: the two labels are invisible only as long as they match
    // the background exactly.
    const std::uint8_t back[3] = {24, 28, 44};
    set(colour::viewportBlack, 0, 0, 0);
    set(colour::background, back[0], back[1], back[2]);
    set(colour::text, 200, 200, 200);
    set(colour::frame, 112, 112, 124);
    set(colour::replayGreen, 48, 204, 88);
    set(colour::recordingRed, 232, 40, 40);
    set(colour::steadyRed, 232, 40, 40);
    set(colour::heading, 240, 220, 84);
    set(colour::mapOutline, 252, 252, 252);
    set(colour::recordingLabel, back[0], back[1], back[2]);
    set(colour::replayLabel, back[0], back[1], back[2]);
    set(colour::mapBackground, 8, 12, 28);
    return palette;
}

}  // namespace presentation
