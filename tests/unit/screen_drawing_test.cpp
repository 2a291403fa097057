/*
 * Draws into the 65536-byte screen memory through the rendering routines and reads the bytes back.
 * Pixel (x, y) lies at offset y * 320 + x, which leaves 1536 bytes past row 199 where stray writes
 * can also be seen. The first tests call single primitives; the fixture's tests point the global
 * viewer at buffers they own, set its geometry and then blit, zoom or draw the overview map.
 * Screen, palette and viewer outlive a test, so tests set the state they depend on instead of
 * expecting a fresh one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/viewer_state.h"
#include "devices/vga.h"
#include "platform/pc_services.h"
#include "render/overview_map.h"
#include "render/zoom_blit.h"

namespace {

std::uint8_t* screen() { return pcScreenMemory(); }

void clearScreen(std::uint8_t value = 0) { std::memset(screen(), value, 65536); }

int countScreenBytes(std::uint8_t value) {
    int count = 0;
    for (int offset = 0; offset < 65536; ++offset) {
        count += screen()[offset] == value ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST(PutRow, CountsOffsetsAndWrapping) {
    std::vector<std::uint8_t> source(320);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Values run from 1 to 200 and never reach 0, so a byte that is still 0 after the call was
        // not written.
        source[i] = static_cast<std::uint8_t>(1 + i % 200);
    }
    // Counts of 0 and -1 still write one pixel. A run of 40 from column 300 does not stop at
    // column 319 but goes on into row 11, and row 255 starts at 255 * 320 = 81600, which wraps to
    // 16064.
    const struct {
        std::int16_t count, y, x;
        int firstOffset, written;
    } table[] = {
        {0, 5, 7, 5 * 320 + 7, 1},
        {-1, 5, 7, 5 * 320 + 7, 1},
        {1, 5, 7, 5 * 320 + 7, 1},
        {320, 0, 0, 0, 320},
        {320, 199, 0, 63680, 320},
        {40, 10, 300, 10 * 320 + 300, 40},
        {10, 255, 0, (255 * 320) % 65536, 10},
    };
    for (const auto& row : table) {
        clearScreen();
        putRow(source.data(), row.count, row.y, row.x);
        // Counting untouched bytes catches writes outside the expected run, which the loop below
        // cannot see.
        EXPECT_EQ(countScreenBytes(0), 65536 - row.written) << row.count << " at " << row.x << "," << row.y;
        for (int k = 0; k < row.written; ++k) {
            ASSERT_EQ(screen()[(row.firstOffset + k) % 65536], source[static_cast<std::size_t>(k)]);
        }
    }
}

TEST(PutPixel, UsesTheLowSixteenBitsOfTheOffset) {
    clearScreen();
    putPixel(0, 9);
    putPixel(63999, 8);
    putPixel(65536 + 3, 7);
    EXPECT_EQ(screen()[0], 9);
    EXPECT_EQ(screen()[63999], 8);
    EXPECT_EQ(screen()[3], 7);
}

TEST(SwapPaletteEntries, ExchangesTwoEntriesAndLoadsTheWholeCopy) {
    for (int i = 0; i < 768; ++i) {
        // Entry 18 becomes 54, 55, 56 and entry 12 becomes 36, 37, 38, so a swap that did nothing
        // would fail.
        viewer.palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    std::uint8_t before[768];
    std::memcpy(before, viewer.palette, sizeof before);
    swapPaletteEntries(18, 12);
    EXPECT_EQ(0, std::memcmp(viewer.palette + 3 * 18, before + 3 * 12, 3));
    EXPECT_EQ(0, std::memcmp(viewer.palette + 3 * 12, before + 3 * 18, 3));
    std::uint8_t adapter[768];
    // All 256 entries must match, not just the two swapped ones, because the swap loads the whole
    // palette into the adapter.
    pcDacReadBlock(0, 256, adapter);
    EXPECT_EQ(0, std::memcmp(adapter, viewer.palette, sizeof adapter));
    // Repeating the swap undoes it, and swapping an entry with itself must change nothing, so the
    // palette ends as it began.
    swapPaletteEntries(18, 12);
    swapPaletteEntries(5, 5);
    EXPECT_EQ(0, std::memcmp(viewer.palette, before, sizeof before));
}

TEST(RectOutline, CoversExactlyTheClosedOutline) {
    // Width and height are distances between edges, so both end pixels count: 5 by 4 covers 6 * 5
    // = 30 pixels less 4 * 3 = 12 inside, which leaves 18. With both at 0 a single pixel remains.
    const struct {
        std::int16_t x, y, w, h;
        int pixels;
    } table[] = {{10, 10, 0, 0, 1}, {10, 10, 5, 0, 6}, {10, 10, 0, 4, 5}, {10, 10, 5, 4, 18}};
    for (const auto& row : table) {
        clearScreen();
        drawRectOutline(row.x, row.y, row.w, row.h, 15);
        EXPECT_EQ(countScreenBytes(15), row.pixels);
        for (int y = row.y; y <= row.y + row.h; ++y) {
            for (int x = row.x; x <= row.x + row.w; ++x) {
                const bool edge = x == row.x || x == row.x + row.w || y == row.y || y == row.y + row.h;
                EXPECT_EQ(screen()[y * 320 + x] == 15, edge) << x << "," << y;
            }
        }
    }
}

namespace {

// Owns the buffers that the global viewer points to during a test. Call use() before zoomTo(),
// because the window size is worked out from the viewport size as well as the level.
class Viewport : public ::testing::Test {
protected:
    void use(std::int16_t width, std::int16_t height, std::int16_t x, std::int16_t y) {
        viewer.viewWidth = width;
        viewer.viewHeight = height;
        viewer.screenX = x;
        viewer.screenY = y;
        view.assign(static_cast<std::size_t>(width * height), 0);
        zoom.assign(static_cast<std::size_t>(width * height), 0);
        // The pointers are taken after assign(), which may move the vectors' storage.
        viewer.viewBuffer = view.data();
        viewer.zoomBuffer = zoom.data();
        // View pixel (c, r) holds a value that names its column, or its row.
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                view[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint8_t>(c);
            }
        }
    }

    void zoomTo(int level) {
        viewer.zoomLevel = static_cast<std::int8_t>(level);
        updateZoomGeometry();
    }

    std::vector<std::uint8_t> view;
    std::vector<std::uint8_t> zoom;
};

}  // namespace

TEST_F(Viewport, ZoomLevelFiveUsesTheExactProducts) {
    use(256, 160, 48, 16);
    zoomTo(5);
    renderZoomed();
    // Each entry is j * 0.9f truncated. Entry 10 is 8, not 9, because 0.9f lies slightly below 0.9
    // and the product stays just under 9.
    const int expected[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 10, 11};
    for (int j = 0; j < 14; ++j) {
        EXPECT_EQ(zoom[static_cast<std::size_t>(j)], expected[j]) << j;
        EXPECT_EQ(screen()[16 * 320 + 48 + j], expected[j]);
    }
    // The last row samples source row 143, one below the 143-row window.
    for (int r = 0; r < 160; ++r) {
        for (int c = 0; c < 256; ++c) {
            view[static_cast<std::size_t>(r) * 256 + c] = static_cast<std::uint8_t>(r);
        }
    }
    renderZoomed();
    EXPECT_EQ(zoom[159 * 256], 143);
    EXPECT_EQ(viewer.windowHeight, 143);
}

TEST_F(Viewport, ZoomLevelTwentyFiveDoublesEveryPixel) {
    use(256, 160, 48, 16);
    zoomTo(25);
    renderZoomed();
    for (int j = 0; j < 256; ++j) {
        ASSERT_EQ(zoom[static_cast<std::size_t>(100 * 256 + j)], j / 2);
    }
    EXPECT_EQ(zoom[255], 127);
}

TEST_F(Viewport, OffScreenPartsOfTheViewportAreNotDrawn) {
    // The viewport crosses the left, right, top and bottom edge in turn, then lies wholly outside
    // twice. At x = -10 the first visible column is view column 10, so clipping must skip source
    // pixels as well as screen pixels.
    const struct { std::int16_t x, y; } table[] = {{-10, 16}, {300, 16}, {48, -5}, {48, 190}, {-100, -100}, {400, 300}};
    for (const auto& row : table) {
        use(64, 32, row.x, row.y);
        // The view holds only column numbers 0 to 63, so 200 marks a byte the blit left alone.
        clearScreen(200);
        blitToScreen(view.data(), 0, 0, row.x, row.y, 64, 32);
        int drawn = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const bool inside = x >= row.x && x < row.x + 64 && y >= row.y && y < row.y + 32;
                const std::uint8_t value = screen()[y * 320 + x];
                if (inside) {
                    ASSERT_EQ(value, x - row.x) << x << "," << y;
                    ++drawn;
                } else {
                    ASSERT_EQ(value, 200) << x << "," << y;
                }
            }
        }
        for (int offset = 64000; offset < 65536; ++offset) {
            ASSERT_EQ(screen()[offset], 200) << "nothing lands in the hidden part of the window";
        }
        (void)drawn;
    }
}

TEST_F(Viewport, OverviewMapExamples) {
    use(256, 160, 0, 120);  // the viewport below the map area
    viewer.tileWidth = 320;
    viewer.tileHeight = 200;
    // At level 0 both rectangles coincide. At level 25 the inner one halves to 17 by 10 while the
    // outer one keeps 34 by 20. The outer one surrounds the inner one in the third case, but at
    // the origin it stays at the map's corner (220, 53). The last case puts the 128 by 80 window
    // at the far end: 512 + 128 = 640 and 320 + 80 = 400, twice the tile size.
    const struct {
        int level, x, y;
        OverviewRect inner, outer;
    } table[] = {
        {0, 0, 0, {220, 53, 34, 20}, {220, 53, 34, 20}},
        {25, 0, 0, {220, 53, 17, 10}, {220, 53, 34, 20}},
        {25, 192, 120, {245, 68, 17, 10}, {237, 63, 34, 20}},
        {25, 512, 320, {288, 94, 17, 10}, {270, 84, 34, 20}},
    };
    for (const auto& row : table) {
        zoomTo(row.level);
        viewer.viewX = static_cast<std::int16_t>(row.x);
        viewer.viewY = static_cast<std::int16_t>(row.y);
        clearScreen();
        drawOverviewMap();
        EXPECT_EQ(overviewInner.x, row.inner.x);
        EXPECT_EQ(overviewInner.y, row.inner.y);
        EXPECT_EQ(overviewInner.w, row.inner.w);
        EXPECT_EQ(overviewInner.h, row.inner.h);
        EXPECT_EQ(overviewOuter.x, row.outer.x);
        EXPECT_EQ(overviewOuter.y, row.outer.y);
        EXPECT_EQ(overviewOuter.w, row.outer.w);
        EXPECT_EQ(overviewOuter.h, row.outer.h);
        const OverviewRect& i = overviewInner;
        EXPECT_EQ(screen()[i.y * 320 + i.x], 15);
        EXPECT_EQ(screen()[(i.y + i.h) * 320 + i.x + i.w], 15);
        const OverviewRect& o = overviewOuter;
        EXPECT_EQ(screen()[(o.y + o.h) * 320 + o.x + o.w], 15);
    }
}

TEST_F(Viewport, RedrawErasesThePreviousOutlinesInColourTwenty) {
    use(256, 160, 0, 120);
    viewer.tileWidth = 320;
    viewer.tileHeight = 200;
    zoomTo(25);
    viewer.viewX = 192;
    viewer.viewY = 120;
    drawOverviewMap();
    // Copies are needed, since the next draw overwrites both global rectangles.
    const OverviewRect oldInner = overviewInner;
    const OverviewRect oldOuter = overviewOuter;
    viewer.viewX = 0;
    viewer.viewY = 0;
    drawOverviewMap();
    EXPECT_EQ(screen()[oldInner.y * 320 + oldInner.x], 20);
    // The top right corner, (271, 63), is clear of the new outlines. The old top left corner,
    // (237, 63), is also the new inner rectangle's bottom right corner, 220 + 17 and 53 + 10, so
    // it would read 15.
    EXPECT_EQ(screen()[oldOuter.y * 320 + oldOuter.x + oldOuter.w], 20);
    EXPECT_EQ(screen()[53 * 320 + 220], 15);
}
