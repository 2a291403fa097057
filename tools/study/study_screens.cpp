// The pictures of a study: the controlling screen the viewer starts on and the
// instruction screen shown before each trial.
#include "study/study_screens.h"

#include <cstdio>

#include "emulated_pc/devices/standard_vga_palette.h"
#include "emulated_pc/harness/screenshot.h"
#include "render/overview_map.h"

namespace study {
namespace {

// Both edges belong to the map, so the extent is their difference plus one: columns 10 to 12 would
// give a width of 3.
constexpr int mapWidth = mapRightmostColumn - mapLeft + 1;
constexpr int mapHeight = mapBottomRow - mapTop + 1;
constexpr int helpLeft = 216;
constexpr int helpTop = 116;
constexpr int lineHeight = 10;

// Starts from the standard VGA colours in every entry, then overwrites the ones the study's
// screens draw with. Entries not set here keep their standard colour.
tool::Palette8 makePalette() {
    tool::Palette8 palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = pc::dacToEightBits(pc::standardVgaPalette[i]);
    }
    // An entry takes three consecutive bytes, red first: entry 8 fills bytes 24 to 26.
    const auto set = [&palette](std::uint8_t entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        palette[entry * 3u] = r;
        palette[entry * 3u + 1] = g;
        palette[entry * 3u + 2] = b;
    };
    // Three entries share this colour: the background and both indicator labels. They have to stay
    // equal, or a label would show before the viewer swaps its entry.
    const std::uint8_t back[3] = {24, 28, 44};
    set(colour::viewportBlack, 0, 0, 0);
    set(colour::background, back[0], back[1], back[2]);
    set(colour::text, 200, 200, 200);
    set(colour::frame, 112, 112, 124);
    set(colour::replayGreen, 48, 204, 88);
    set(colour::recordingRed, 232, 40, 40);
    set(colour::heading, 240, 220, 84);
    set(colour::mapOutline, 252, 252, 252);
    set(colour::recordingLabel, back[0], back[1], back[2]);
    set(colour::replayLabel, back[0], back[1], back[2]);
    set(colour::mapBackground, 8, 12, 28);
    return palette;
}

std::string placeText(TrialPosition position) {
    return "TRIAL " + std::to_string(position.index) + " OF " + std::to_string(position.count);
}

}  // namespace

std::vector<std::string> keyHelp(TrialMode mode) {
    if (mode == TrialMode::replay) {
        return {"REPLAY OF A PATH", "ESC    END"};
    }
    return {"MOUSE  PAN", "LEFT   ZOOM IN", "RIGHT  ZOOM OUT", "SPACE  CENTRE", "R      RECORD", "ESC    END"};
}

ScreenImage controllingScreen(const Trial& trial, TrialPosition position) {
    ScreenImage screen;
    screen.fill(0, 0, ScreenImage::width, ScreenImage::height, colour::background);
    drawText(screen, 8, 4, placeText(position), colour::heading);
    // The label is there from the start, invisible in the background's colour.
    if (trial.mode == TrialMode::replay) {
        // Only the letters are drawn in the label's entry, so a change of that entry makes the
        // word itself appear.
        drawText(screen, indicatorArea.x + 2 * glyphCellWidth, indicatorArea.y + 1, "REPLAY", colour::replayLabel);
    } else {
        // The reverse of the replay label: the whole area takes the label's entry and the letters
        // the background's. When entry 18 changes, a coloured bar appears with the letters cut out
        // of it.
        screen.fill(indicatorArea.x, indicatorArea.y, indicatorArea.width, indicatorArea.height,
                    colour::recordingLabel);
        drawText(screen, indicatorArea.x + 1, indicatorArea.y + 1, "* RECORDING", colour::background);
    }

    drawText(screen, mapLeft, mapTop - 12, "WHERE YOU ARE", colour::text);
    // The frame lies two pixels outside the map and the fill one pixel outside, which leaves a
    // one-pixel margin of the erase colour around the map.
    screen.outline(mapLeft - 2, mapTop - 2, mapWidth + 4, mapHeight + 4, colour::frame);
    screen.fill(mapLeft - 1, mapTop - 1, mapWidth + 2, mapHeight + 2, colour::mapBackground);

    const std::vector<std::string> help = keyHelp(trial.mode);
    for (std::size_t i = 0; i < help.size(); ++i) {
        drawText(screen, helpLeft, helpTop + static_cast<int>(i) * lineHeight, help[i], colour::text);
    }

    const Viewport& v = trial.viewport;
    // The frame starts one pixel outside the viewport, so the fill below covers exactly the
    // viewport's own pixels and leaves the frame standing.
    screen.outline(v.x - 1, v.y - 1, v.width + 2, v.height + 2, colour::frame);
    screen.fill(v.x, v.y, v.width, v.height, colour::viewportBlack);
    return screen;
}

ScreenImage instructionScreen(const Trial& trial, TrialPosition position) {
    ScreenImage screen;
    screen.fill(0, 0, ScreenImage::width, ScreenImage::height, colour::background);
    drawText(screen, 16, 14, placeText(position), colour::heading);
    // The 32 pixels are the left margin of 16 and an equal one on the right.
    constexpr std::size_t columns = (ScreenImage::width - 32) / glyphCellWidth;
    // The fourteenth line is drawn at 34 + 13 * 10 = 164, clear of the prompt at 180. Lines after
    // it are not drawn.
    constexpr std::size_t rows = 14;
    const std::vector<std::string> lines = wrapText(trial.instructions, columns);
    for (std::size_t i = 0; i < lines.size() && i < rows; ++i) {
        drawText(screen, 16, 34 + static_cast<int>(i) * lineHeight, lines[i], colour::text);
    }
    drawText(screen, 16, 180, "CLICK OR PRESS A KEY TO START", colour::mapOutline);
    return screen;
}

const tool::Palette8& screenPalette() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const tool::Palette8 palette = makePalette();
    return palette;
}

void writeScreenPng(const std::filesystem::path& file, const ScreenImage& image) {
    // The temporary stays in the target's own folder because a rename cannot cross file systems.
    // For "out/A.png" it is "out/.A.png.tmp".
    const std::filesystem::path temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
    tool::writeIndexedPng(temporary, ScreenImage::width, ScreenImage::height, image.pixels, screenPalette());
    // The rename replaces an existing picture in one step, so a reader finds either the old file
    // or the complete new one.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw tool::InputError(file.string() + ": cannot write");
    }
}

}  // namespace study
