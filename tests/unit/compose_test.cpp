/*
 * Checks how composeView assembles a window of the four-tile mosaic in the view buffer. The
 * fixture fills the tiles with a pattern computed from coordinates and points the global viewer at
 * its own vectors, so the expected pixels are recalculated instead of copied. A test calls
 * useTiles and useView before composeAt, because composeAt sets only the window and then composes.
 * The view starts out filled with a marker value, which shows where nothing was written.
 */
#include "render/compose.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/viewer_state.h"

namespace {

// pattern yields at most 232 and this is 238, so a copied pixel cannot be mistaken for one left
// alone.
constexpr std::uint8_t untouched = 0xEE;

// Tile 3 at (5, 2) gives (183 + 35 + 26) % 233 = 11. The tile number takes part so that a pixel
// taken from the wrong tile shows up.
std::uint8_t pattern(int tile, int x, int y) { return static_cast<std::uint8_t>((tile * 61 + x * 7 + y * 13) % 233); }

class Composition : public ::testing::Test {
protected:
    void useTiles(std::int16_t width, std::int16_t height) {
        viewer.tileWidth = width;
        viewer.tileHeight = height;
        for (int k = 0; k < 4; ++k) {
            // Exactly the tile's size, so that a read past it is caught.
            tiles[k].assign(static_cast<std::size_t>(width * height), 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    tiles[k][static_cast<std::size_t>(y) * width + x] = pattern(k, x, y);
                }
            }
            // Taken after assign, which may move the vector's storage.
            viewer.tiles[k] = tiles[k].data();
        }
    }

    void useView(std::int16_t viewWidth, std::int16_t viewHeight) {
        viewer.viewWidth = viewWidth;
        viewer.viewHeight = viewHeight;
        // Refills the whole view, so an earlier composition survives only as long as useView is
        // not called again.
        view.assign(static_cast<std::size_t>(viewWidth * viewHeight), untouched);
        viewer.viewBuffer = view.data();
    }

    void composeAt(int x, int y, int width, int height) {
        viewer.viewX = static_cast<std::int16_t>(x);
        viewer.viewY = static_cast<std::int16_t>(y);
        viewer.windowWidth = static_cast<std::int16_t>(width);
        viewer.windowHeight = static_cast<std::int16_t>(height);
        composeView();
    }

    // The mosaic pixel, or untouched outside the mosaic.
    std::uint8_t mosaic(int mx, int my) const {
        const int w = viewer.tileWidth;
        const int h = viewer.tileHeight;
        // Only the right and bottom edges are tested; callers pass coordinates of at least 0.
        if (mx >= 2 * w || my >= 2 * h) {
            return untouched;
        }
        // With 100 x 80 tiles, (130, 90) lies in tile 1 + 2 = 3 at its local pixel (30, 10).
        const int tile = (mx >= w ? 1 : 0) + (my >= h ? 2 : 0);
        return pattern(tile, mx % w, my % h);
    }

    void expectWindow() const {
        for (int y = 0; y < viewer.viewHeight; ++y) {
            for (int x = 0; x < viewer.viewWidth; ++x) {
                const bool inside = x < viewer.windowWidth && y < viewer.windowHeight;
                const std::uint8_t expected = inside ? mosaic(viewer.viewX + x, viewer.viewY + y) : untouched;
                // ASSERT_EQ ends this helper at the first wrong pixel, which avoids one failure
                // per pixel, but the calling test goes on.
                ASSERT_EQ(view[static_cast<std::size_t>(y * viewer.viewWidth + x)], expected)
                    << "view pixel " << x << "," << y << " for window at " << viewer.viewX << "," << viewer.viewY;
            }
        }
    }

    std::vector<std::uint8_t> tiles[4];
    std::vector<std::uint8_t> view;
};

}  // namespace

TEST_F(Composition, WindowsInsideTheMosaicCopyEveryPixelFromItsTile) {
    const struct {
        int tileWidth, tileHeight, x, y, width, height;
    } table[] = {
        {320, 200, 0, 0, 256, 160},   // one copy fills the whole view
        {100, 80, 70, 50, 60, 40},    // all four tiles
        {100, 80, 100, 10, 60, 40},   // right half only, from tile column 0
        {100, 80, 40, 10, 60, 40},    // ends exactly at the split column
        {100, 80, 140, 120, 60, 40},  // bottom-right corner of the mosaic
        {100, 80, 0, 79, 60, 40},     // straddles the split row by one row
        {100, 80, 101, 81, 60, 40},
    };
    for (const auto& row : table) {
        useTiles(static_cast<std::int16_t>(row.tileWidth), static_cast<std::int16_t>(row.tileHeight));
        // The view is 4 columns and 3 rows larger than the window, so a copy that runs too far
        // overwrites marker bytes.
        useView(static_cast<std::int16_t>(row.width + 4), static_cast<std::int16_t>(row.height + 3));
        composeAt(row.x, row.y, row.width, row.height);
        expectWindow();
    }
}

TEST_F(Composition, ColumnsAndRowsBeyondTheWindowKeepAnEarlierComposition) {
    useTiles(100, 80);
    useView(60, 40);
    composeAt(10, 10, 60, 40);
    // The second window is smaller and the view is not reset. View pixel (29, 19) must now be
    // mosaic (49, 39), while (30, 19) is still (40, 29) from the first call.
    composeAt(20, 20, 30, 20);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool newer = x < 30 && y < 20;
            EXPECT_EQ(view[static_cast<std::size_t>(y * 60 + x)],
                      newer ? mosaic(20 + x, 20 + y) : mosaic(10 + x, 10 + y));
        }
    }
}

TEST_F(Composition, WindowLargerThanTheMosaicShowsTheMosaicAndReadsNothingBeyond) {
    useTiles(20, 10);
    useView(64, 30);
    // The mosaic is only 40 x 20, so view columns from 40 and rows from 20 must keep the marker.
    composeAt(0, 0, 64, 30);
    expectWindow();
}
