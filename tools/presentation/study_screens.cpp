// The pictures of a study: the controlling screen the viewer starts on and the
// instruction screen shown before each trial.
#include "presentation/study_screens.h"

#include <algorithm>

#include "presentation/bitmap_font.h"
#include "render/overview_map.h"

namespace presentation {
namespace {

constexpr int mapWidth = mapRightmostColumn - mapLeft + 1;
constexpr int mapHeight = mapBottomRow - mapTop + 1;
constexpr int helpLeft = 216;
constexpr int helpTop = 116;
constexpr int lineHeight = 10;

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

ScreenImage controllingScreen(const Viewport& viewport, TrialMode mode, TrialPosition position) {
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
    }

    drawText(screen, mapLeft, mapTop - 12, "WHERE YOU ARE", colour::text);
    screen.outline(mapLeft - 2, mapTop - 2, mapWidth + 4, mapHeight + 4, colour::frame);
    screen.fill(mapLeft - 1, mapTop - 1, mapWidth + 2, mapHeight + 2, colour::mapBackground);

    const std::vector<std::string> help = keyHelp(mode);
    for (std::size_t i = 0; i < help.size(); ++i) {
        drawText(screen, helpLeft, helpTop + static_cast<int>(i) * lineHeight, help[i], colour::text);
    }

    screen.outline(viewport.x - 1, viewport.y - 1, viewport.width + 2, viewport.height + 2, colour::frame);
    screen.fill(viewport.x, viewport.y, viewport.width, viewport.height, colour::viewportBlack);
    return screen;
}

ScreenImage instructionScreen(const std::string& instructions, TrialPosition position) {
    ScreenImage screen;
    screen.fill(0, 0, ScreenImage::width, ScreenImage::height, colour::background);
    drawText(screen, 16, 14, placeText(position), colour::heading);
    constexpr std::size_t columns = (ScreenImage::width - 32) / glyphCellWidth;
    constexpr std::size_t rows = 14;
    const std::vector<std::string> lines = wrapText(instructions, columns);
    for (std::size_t i = 0; i < lines.size() && i < rows; ++i) {
        drawText(screen, 16, 34 + static_cast<int>(i) * lineHeight, lines[i], colour::text);
    }
    drawText(screen, 16, 180, "CLICK OR PRESS A KEY TO START", colour::mapOutline);
    return screen;
}

Palette screenPalette(const std::array<std::uint8_t, 768>& standardDac, std::uint8_t (*toEightBits)(std::uint8_t)) {
    Palette palette;
    std::transform(standardDac.begin(), standardDac.end(), palette.begin(), toEightBits);
    const auto set = [&palette](std::uint8_t entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        palette[entry * 3u] = r;
        palette[entry * 3u + 1] = g;
        palette[entry * 3u + 2] = b;
    };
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

}  // namespace presentation
