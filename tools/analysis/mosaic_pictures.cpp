#include "analysis/mosaic_pictures.h"

#include <algorithm>
#include <cmath>

namespace analysis {
namespace {

constexpr Rgb canvasBackground{24, 24, 24};
constexpr Rgb startColour{40, 220, 40};
constexpr Rgb endColour{240, 40, 40};
constexpr Rgb zoomMarkColour{255, 255, 255};

void drawSegment(Canvas& canvas, double x0, double y0, double x1, double y1, Rgb colour) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))));
    for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        canvas.set(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)),
                   colour);
    }
}

void drawSquare(Canvas& canvas, double x, double y, int half, Rgb colour, bool filled) {
    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            if (filled || std::abs(dx) == half || std::abs(dy) == half) canvas.set(cx + dx, cy + dy, colour);
        }
    }
}

void drawPath(Canvas& canvas, const Recording& recording, int scale, ColourMap map) {
    const auto& steps = recording.steps;
    if (steps.empty()) return;
    const double duration = std::max(recording.recordedSeconds() - steps.front().seconds(), 1e-9);
    const auto at = [scale](double value) { return value * scale; };
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const double t = (steps[k].seconds() - steps.front().seconds()) / duration;
        drawSegment(canvas, at(steps[k - 1].centreX()), at(steps[k - 1].centreY()), at(steps[k].centreX()),
                    at(steps[k].centreY()), mapColour(map, t));
    }
    for (std::size_t k = 1; k < steps.size(); ++k) {
        if (steps[k].zoom != steps[k - 1].zoom) {
            drawSquare(canvas, at(steps[k].centreX()), at(steps[k].centreY()), 2 + scale, zoomMarkColour, false);
        }
    }
    drawSquare(canvas, at(steps.front().centreX()), at(steps.front().centreY()), 3 + scale, startColour, true);
    drawSquare(canvas, at(steps.back().centreX()), at(steps.back().centreY()), 3 + scale, endColour, true);
}

void drawBarRightOf(Canvas& canvas, int mosaicRight, ColourMap map, double maximum) {
    drawColourBar(canvas, mosaicRight + 8, 4, colourBarPanel - 12, canvas.height() - 8, map, maximum);
}

}  // namespace

Canvas mosaicCanvas(const std::optional<tool::MosaicPicture>& mosaic, int width, int height, int scale) {
    Canvas canvas(width * scale + colourBarPanel, std::max(height * scale, 120), canvasBackground);
    if (mosaic) canvas.drawGreyMosaic(*mosaic, 0, 0, scale);
    return canvas;
}

std::vector<double> heatSeconds(const HeatGrid& grid, double divisor) {
    const std::vector<std::int64_t> ticks = grid.totals();
    std::vector<double> cells(ticks.size());
    for (std::size_t k = 0; k < ticks.size(); ++k) cells[k] = static_cast<double>(ticks[k]) * tickSeconds / divisor;
    return cells;
}

void drawHeat(Canvas& canvas, const std::vector<double>& cells, int width, int height, double maximum, ColourMap map) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double seconds = cells[static_cast<std::size_t>(y) * width + x];
            if (seconds > 0) canvas.blend(x, y, mapColour(map, seconds / maximum), 0.75);
        }
    }
    drawBarRightOf(canvas, width, map, maximum);
}

void drawPaths(Canvas& canvas, const std::vector<const Recording*>& recordings, int mosaicWidth, int scale) {
    const ColourMap map = ColourMap::viridis;
    double longest = 0.0;
    for (const Recording* recording : recordings) {
        drawPath(canvas, *recording, scale, map);
        if (!recording->steps.empty()) {
            longest = std::max(longest, recording->recordedSeconds() - recording->steps.front().seconds());
        }
    }
    drawBarRightOf(canvas, mosaicWidth * scale, map, longest);
}

}  // namespace analysis
