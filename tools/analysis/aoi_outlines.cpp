/*
 * Draws each area by sampling its shape into a mask of canvas pixels and comparing every pixel
 * with its four neighbours: a change on the inner side takes the area's colour, one on the outer
 * side the shadow. The name follows on a shadow box. Areas are painted in the order given, so
 * later outlines and labels cover earlier ones.
 */
#include "analysis/aoi_outlines.h"

#include <algorithm>
#include <cmath>

#include "presentation/bitmap_font.h"

namespace analysis {
namespace {

constexpr Rgb outlineColours[] = {{255, 64, 64},  {64, 200, 255}, {255, 210, 0},
                                  {200, 90, 255}, {80, 255, 120}, {255, 140, 210}};
// Behind names and along the outside of outlines, so that both stand out
// on a mosaic of any colour.
constexpr Rgb shadow{0, 0, 0};

}  // namespace

// The colours repeat after six, so index 6 looks like index 0.
Rgb outlineColour(std::size_t index) { return outlineColours[index % std::size(outlineColours)]; }

void drawAreaOutlines(Canvas& canvas, const std::vector<Area>& areas, int mosaicWidth, int mosaicHeight, int scale) {
    const int width = std::min(canvas.width(), mosaicWidth * scale);
    const int height = std::min(canvas.height(), mosaicHeight * scale);
    for (std::size_t index = 0; index < areas.size(); ++index) {
        const Shape& shape = areas[index].shape;
        const Box bounds = shape.bounds();
        // One pixel is added on each side to leave room for the shadow, then the box is clamped to
        // the mosaic: bounds.left of 10 at scale 2 gives 19.
        const int left = std::clamp(static_cast<int>(std::floor(bounds.left * scale)) - 1, 0, width);
        const int top = std::clamp(static_cast<int>(std::floor(bounds.top * scale)) - 1, 0, height);
        const int right = std::clamp(static_cast<int>(std::ceil(bounds.right * scale)) + 1, 0, width);
        const int bottom = std::clamp(static_cast<int>(std::ceil(bounds.bottom * scale)) + 1, 0, height);
        if (left >= right || top >= bottom) continue;
        const int across = right - left;
        // One row of border around the bounds, outside the shape, so that
        // every pixel inside has all four neighbours in the mask.
        std::vector<bool> inside(static_cast<std::size_t>(across + 2) * (bottom - top + 2), false);
        // Shifted by one, so that x = left - 1 falls in column 0 and neighbour lookups stay in the
        // mask.
        const auto at = [&](int x, int y) {
            return static_cast<std::size_t>(y - top + 1) * (across + 2) + static_cast<std::size_t>(x - left + 1);
        };
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                // The canvas pixel's centre, brought back to mosaic pixels: x = 10 at scale 4 is
                // 2.625.
                inside[at(x, y)] = shape.contains({(x + 0.5) / scale, (y + 0.5) / scale});
            }
        }
        const Rgb colour = outlineColour(index);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const bool here = inside[at(x, y)];
                const bool edge = here != inside[at(x - 1, y)] || here != inside[at(x + 1, y)] ||
                                  here != inside[at(x, y - 1)] || here != inside[at(x, y + 1)];
                if (here && (edge || x == 0 || y == 0 || x + 1 == width || y + 1 == height)) {
                    canvas.set(x, y, colour);
                } else if (edge) {
                    canvas.set(x, y, shadow);
                }
            }
        }
        const std::string& name = areas[index].name;
        // Pulled left when the name would run past the mosaic: with width 100, a text of 30 and
        // left at 90, it starts at 68, not 92. A name wider than the mosaic starts at 0.
        const int labelX = std::min(left + 2, std::max(0, width - Canvas::textWidth(name, 1) - 2));
        const int labelY = std::min(top + 2, std::max(0, height - presentation::glyphHeight - 2));
        canvas.fillRect(labelX - 1, labelY - 1, labelX + Canvas::textWidth(name, 1) + 1,
                        labelY + presentation::glyphHeight + 1, shadow);
        canvas.drawText(labelX, labelY, name, colour, 1);
    }
}

}  // namespace analysis
