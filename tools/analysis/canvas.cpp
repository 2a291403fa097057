#include "analysis/canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/picture_files.h"
#include "presentation/bitmap_font.h"

namespace analysis {
namespace {

// Decimals shrink as the value grows, to keep labels short: "5.00 s", "12.5 s", "250 s".
std::string secondsLabel(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds >= 100 ? "%.0f s" : seconds >= 10 ? "%.1f s" : "%.2f s", seconds);
    return text;
}

}  // namespace

Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), rgb_(static_cast<std::size_t>(width) * height * 3) {
    fillRect(0, 0, width, height, background);
}

// Unlike set, this does not check its coordinates; they must lie on the canvas.
Rgb Canvas::at(int x, int y) const {
    const std::size_t k = (static_cast<std::size_t>(y) * width_ + x) * 3;
    return {rgb_[k], rgb_[k + 1], rgb_[k + 2]};
}

void Canvas::set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::memcpy(&rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3], colour.data(), 3);
}

void Canvas::blend(int x, int y, Rgb colour, double opacity) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const Rgb under = at(x, y);
    Rgb mixed;
    for (std::size_t c = 0; c < 3; ++c) {
        // The difference is taken as int and may be negative: 200 under 100 at opacity 0.25 gives
        // 175.
        mixed[c] = static_cast<std::uint8_t>(std::lround(under[c] + (colour[c] - under[c]) * opacity));
    }
    set(x, y, mixed);
}

void Canvas::fillRect(int x0, int y0, int x1, int y1, Rgb colour) {
    // x1 and y1 are exclusive; a rectangle with x1 <= x0 or y1 <= y0 draws nothing.
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x) set(x, y, colour);
    }
}

template <typename Colour>
void Canvas::drawMosaicPixels(const tool::MosaicPicture& mosaic, int left, int top, int scale, Colour colourOf) {
    for (int y = 0; y < mosaic.height; ++y) {
        for (int x = 0; x < mosaic.width; ++x) {
            // The mosaic stores palette indices, and the palette has three bytes for each, hence
            // the factor 3.
            const std::size_t entry = mosaic.indices[static_cast<std::size_t>(y) * mosaic.width + x] * 3u;
            fillRect(left + x * scale, top + y * scale, left + (x + 1) * scale, top + (y + 1) * scale,
                     colourOf(Rgb{mosaic.palette[entry], mosaic.palette[entry + 1], mosaic.palette[entry + 2]}));
        }
    }
}

void Canvas::drawGreyMosaic(const tool::MosaicPicture& mosaic, int left, int top, int scale) {
    drawMosaicPixels(mosaic, left, top, scale, [](Rgb colour) {
        const double luma = 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2];
        // Squeezes brightness into 40 to about 168, leaving black visible and white dimmed.
        const auto grey = static_cast<std::uint8_t>(std::lround(40 + luma * 0.5));
        return Rgb{grey, grey, grey};
    });
}

void Canvas::drawMosaic(const tool::MosaicPicture& mosaic, int left, int top, int scale) {
    drawMosaicPixels(mosaic, left, top, scale, [](Rgb colour) { return colour; });
}

void Canvas::drawText(int x, int y, const std::string& text, Rgb colour, int size) {
    presentation::forEachTextPixel(text, [&](int column, int row) {
        fillRect(x + column * size, y + row * size, x + (column + 1) * size, y + (row + 1) * size, colour);
    });
}

int Canvas::textWidth(const std::string& text, int size) { return presentation::textWidth(text) * size; }

void Canvas::writePng(const std::filesystem::path& file) const {
    tool::writePngFile(file, width_, height_, PNG_FORMAT_RGB, rgb_.data());
}

std::vector<std::uint8_t> Canvas::pngBytes() const {
    return tool::encodePng(width_, height_, PNG_FORMAT_RGB, rgb_.data());
}

void drawColourBar(Canvas& canvas, int x, int y, int w, int h, ColourMap map, double maximum) {
    constexpr int barWidth = 16;
    constexpr int barMargin = 10;  // room for half a label above and below
    constexpr int textSize = 1;
    const int barTop = y + barMargin;
    const int barBottom = y + h - barMargin;
    for (int row = barTop; row < barBottom; ++row) {
        // The top row gets 1 and the bottom row 0; max avoids dividing by zero when the bar is one
        // row high.
        const double t = static_cast<double>(barBottom - 1 - row) / std::max(1, barBottom - barTop - 1);
        canvas.fillRect(x, row, x + barWidth, row + 1, mapColour(map, t));
    }
    const Rgb white{255, 255, 255};
    for (const double t : {0.0, 0.5, 1.0}) {
        // The inverse of the row formula above: with rows 10 to 109, t = 0 marks row 109 and t = 1
        // row 10.
        const int row = barBottom - 1 - static_cast<int>(std::lround(t * (barBottom - barTop - 1)));
        canvas.fillRect(x + barWidth, row, x + barWidth + 4, row + 1, white);
        const std::string label = secondsLabel(t * maximum);
        // Moved left when the label would pass the rectangle's right side, even if it then covers
        // the tick.
        const int labelX = std::min(x + barWidth + 8, x + w - Canvas::textWidth(label, textSize));
        canvas.drawText(labelX, row - presentation::glyphHeight * textSize / 2, label, white, textSize);
    }
}

}  // namespace analysis
