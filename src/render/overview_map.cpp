// The overview map: outlines of the source window and the viewport's extent
// in the map area, then the viewport itself.
#include "render/overview_map.h"

#include "base/viewer_state.h"
#include "devices/vga.h"
#include "render/zoom_blit.h"

// Moves the map from the previous view to the current one: the outlines of the last call are
// erased, then new ones are worked out and drawn. These two rectangles carry that memory between
// calls, so they must be read for erasing before the new values are stored. Positions and sizes go
// from mosaic pixels to map units in scaleToMap, and each line ends as a putPixels run. The
// viewport comes last, from a viewBuffer that must already hold the composed window.
OverviewRect overviewInner;
OverviewRect overviewOuter;

namespace {

constexpr std::int32_t mapWidthUnits = 85;
constexpr std::int32_t mapHeightUnits = 52;

// Mosaic pixels to map units: (units * value / tileSize) / 2 in 32 bits.
std::int16_t scaleToMap(std::int32_t units, std::int16_t value, std::int16_t tileSize) {
    // Truncates twice: viewX 100 on a 320-pixel tile gives 8500 / 320 = 26, then 13. Two whole
    // tiles give the full 85 or 52 units.
    return static_cast<std::int16_t>((units * value / tileSize) / 2);
}

// The part of a window or viewport extent that lies on the mosaic. Only a
// viewport larger than the mosaic has more, and its outline would otherwise
// run past the map area onto the screen rows below it.
std::int16_t extentOnMosaic(std::int16_t size, std::int16_t tileSize) {
    const std::int32_t mosaicSize = 2 * std::int32_t{tileSize};
    return static_cast<std::int16_t>(size > mosaicSize ? mosaicSize : size);
}

// Compares sizes alone. Drawing and erasing both ask this, so an outer outline is erased only if
// it was drawn.
int outerDiffers(const OverviewRect& inner, const OverviewRect& outer) {
    return inner.w != outer.w || inner.h != outer.h;
}

std::int16_t clampOuter(std::int16_t origin, std::int16_t size, std::int16_t low, std::int16_t high) {
    if (origin < low) {
        return low;
    }
    if (origin + size > high) {
        return static_cast<std::int16_t>(high - size);
    }
    return origin;
}

void outline(const OverviewRect& rect, std::uint8_t colour) { drawRectOutline(rect.x, rect.y, rect.w, rect.h, colour); }

}  // namespace

void drawOverviewMap() {
    if (outerDiffers(overviewInner, overviewOuter)) {
        outline(overviewOuter, mapEraseColour);
    }
    outline(overviewInner, mapEraseColour);

    OverviewRect inner;
    inner.x = static_cast<std::int16_t>(scaleToMap(mapWidthUnits, viewer.viewX, viewer.tileWidth) + mapLeft);
    inner.y = static_cast<std::int16_t>(scaleToMap(mapHeightUnits, viewer.viewY, viewer.tileHeight) + mapTop);
    inner.w = scaleToMap(mapWidthUnits, extentOnMosaic(viewer.windowWidth, viewer.tileWidth), viewer.tileWidth);
    inner.h = scaleToMap(mapHeightUnits, extentOnMosaic(viewer.windowHeight, viewer.tileHeight), viewer.tileHeight);
    OverviewRect outer;
    outer.w = scaleToMap(mapWidthUnits, extentOnMosaic(viewer.viewWidth, viewer.tileWidth), viewer.tileWidth);
    outer.h = scaleToMap(mapHeightUnits, extentOnMosaic(viewer.viewHeight, viewer.tileHeight), viewer.tileHeight);
    // Centres the outer rectangle on the inner one: with widths 42 and 34, an inner x of 233 gives
    // 229.
    outer.x = static_cast<std::int16_t>(inner.x - (outer.w - inner.w) / 2);
    outer.y = static_cast<std::int16_t>(inner.y - (outer.h - inner.h) / 2);
    outer.x = clampOuter(outer.x, outer.w, mapLeft, mapRightLimit);
    outer.y = clampOuter(outer.y, outer.h, mapTop, mapBottomLimit);
    overviewInner = inner;
    overviewOuter = outer;

    outline(overviewInner, mapDrawColour);
    if (outerDiffers(overviewInner, overviewOuter)) {
        outline(overviewOuter, mapDrawColour);
    }

    if (viewer.zoomLevel == 0) {
        blitToScreen(viewer.viewBuffer, 0, 0, viewer.screenX, viewer.screenY,
                     static_cast<std::uint16_t>(viewer.viewWidth), static_cast<std::uint16_t>(viewer.viewHeight));
    } else {
        renderZoomed();
    }
}

void drawRectOutline(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, std::uint8_t colour) {
    drawHLine(x, y, w, colour);
    // The bottom line is one pixel longer to fill the corner at (x + w, y + h), which the right
    // edge stops short of. The outline thus covers w + 1 columns and h + 1 rows.
    drawHLine(x, static_cast<std::int16_t>(y + h), static_cast<std::int16_t>(w + 1), colour);
    drawVLine(x, y, h, colour);
    drawVLine(static_cast<std::int16_t>(x + w), y, h, colour);
}

void drawHLine(std::int16_t x, std::int16_t y, std::int16_t n, std::uint8_t colour) {
    putPixels(static_cast<std::int16_t>(y * screenWidth + x), 1, n, colour);
}

void drawVLine(std::int16_t x, std::int16_t y, std::int16_t n, std::uint8_t colour) {
    putPixels(static_cast<std::int16_t>(y * screenWidth + x), screenWidth, n, colour);
}
