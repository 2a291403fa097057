// The fast redraw against a straightforward one written here: one exact
// product per pixel for the magnification, one pixel at a time onto the
// screen, for every zoom level and viewports of many shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "base/viewer_state.h"
#include "devices/vga.h"
#include "platform/pc_services.h"
#include "render/overview_map.h"
#include "render/zoom_blit.h"

namespace {

// trunc(n * scale) with the product formed exactly, low 16 bits kept.
std::int16_t exactIndex(int n, float scale) {
    const long double product = static_cast<long double>(n) * static_cast<long double>(scale);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<long long>(product)));
}

std::vector<std::uint8_t> referenceMagnification(const std::vector<std::uint8_t>& view, int width, int height,
                                                 float scale) {
    std::vector<std::uint8_t> zoomed(view.size());
    for (int i = 0; i < height; ++i) {
        const auto rowStart = static_cast<std::uint16_t>(exactIndex(i, scale) * width);
        for (int j = 0; j < width; ++j) {
            zoomed[static_cast<std::size_t>(i) * width + j] =
                view[rowStart + static_cast<std::size_t>(exactIndex(j, scale))];
        }
    }
    return zoomed;
}

// The screen after drawing picture (width x height) at (x, y) onto a screen
// of fill, only the pixels that lie on the 320 x 200 screen.
std::vector<std::uint8_t> referenceScreen(const std::vector<std::uint8_t>& picture, int width, int height, int x, int y,
                                          std::uint8_t fill) {
    std::vector<std::uint8_t> expected(65536, fill);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (x + c >= 0 && x + c < 320 && y + r >= 0 && y + r < 200) {
                expected[static_cast<std::size_t>(y + r) * 320 + static_cast<std::size_t>(x + c)] =
                    picture[static_cast<std::size_t>(r) * width + c];
            }
        }
    }
    return expected;
}

const char* formName(MagnifyForm form) { return form == MagnifyForm::byteRuns ? "byte runs" : "wide words"; }

struct Shape {
    std::int16_t width;
    std::int16_t height;
    std::int16_t x;
    std::int16_t y;
};

}  // namespace

TEST(RedrawAgainstReference, EveryZoomLevelAndViewportShapeGivesTheSameScreen) {
    // Small and odd sizes, the default and the full screen, wider than the
    // screen (two pieces of columns), taller than it (two pieces of rows),
    // partly off every edge.
    const Shape shapes[] = {{256, 160, 48, 16},   {320, 200, 0, 0},     {1, 1, 10, 10},
                            {7, 3, 300, 190},     {13, 17, 0, 0},       {333, 150, -5, 20},
                            {100, 300, 200, -40}, {641, 90, -300, 150}, {255, 161, 64, 39}};
    std::mt19937 random(7);
    std::vector<std::uint8_t> view;
    std::vector<std::uint8_t> zoom;
    for (const Shape& shape : shapes) {
        viewer.viewWidth = shape.width;
        viewer.viewHeight = shape.height;
        viewer.screenX = shape.x;
        viewer.screenY = shape.y;
        view.resize(static_cast<std::size_t>(shape.width * shape.height));
        zoom.assign(view.size(), 0);
        viewer.viewBuffer = view.data();
        viewer.zoomBuffer = zoom.data();
        // Up and down the levels, so that kept plans meet every change.
        for (const int level : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 24, 5,  0,  17}) {
            for (std::uint8_t& byte : view) byte = static_cast<std::uint8_t>(random());
            viewer.zoomLevel = static_cast<std::int8_t>(level);
            updateZoomGeometry();
            std::memset(pcScreenMemory(), 3, 65536);
            if (level == 0) {
                blitToScreen(viewer.viewBuffer, 0, 0, viewer.screenX, viewer.screenY,
                             static_cast<std::uint16_t>(shape.width), static_cast<std::uint16_t>(shape.height));
                const auto expected = referenceScreen(view, shape.width, shape.height, shape.x, shape.y, 3);
                ASSERT_EQ(0, std::memcmp(pcScreenMemory(), expected.data(), 65536))
                    << shape.width << "x" << shape.height;
                continue;
            }
            renderZoomed();
            const auto zoomed = referenceMagnification(view, shape.width, shape.height, viewer.zoomScale);
            ASSERT_EQ(zoom, zoomed) << shape.width << "x" << shape.height << " zoom " << level;
            const auto expected = referenceScreen(zoomed, shape.width, shape.height, shape.x, shape.y, 3);
            ASSERT_EQ(0, std::memcmp(pcScreenMemory(), expected.data(), 65536))
                << shape.width << "x" << shape.height << " zoom " << level;
        }
    }
}

TEST(RedrawAgainstReference, PutRowWrapsPastTheWindowEndOneByteAtATime) {
    std::vector<std::uint8_t> source(300);
    for (std::size_t k = 0; k < source.size(); ++k) source[k] = static_cast<std::uint8_t>(k % 255 + 1);
    std::uint8_t* screen = pcScreenMemory();
    // Row 204 starts at 65,280: 256 bytes fit, the rest continue at offset 0.
    for (const std::int16_t count :
         {std::int16_t{1}, std::int16_t{255}, std::int16_t{256}, std::int16_t{257}, std::int16_t{300}}) {
        std::memset(screen, 0, 65536);
        putRow(source.data(), count, 204, 0);
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(screen[(65280 + k) % 65536], source[static_cast<std::size_t>(k)]) << count << " " << k;
        }
        int others = 0;
        for (int offset = 0; offset < 65536; ++offset) others += screen[offset] != 0 ? 1 : 0;
        EXPECT_EQ(others, count);
    }
}

TEST(RedrawAgainstReference, PixelRunsKeepTheLowSixteenBitsOfEachOffset) {
    std::uint8_t* screen = pcScreenMemory();
    std::memset(screen, 0, 65536);
    putPixels(65530, 1, 10, 9);
    putPixels(63000, 320, 10, 8);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(screen[(65530 + k) % 65536], 9) << k;
        EXPECT_EQ(screen[(63000 + 320 * k) % 65536], 8) << k;
    }
    int others = 0;
    for (int offset = 0; offset < 65536; ++offset) others += screen[offset] != 0 ? 1 : 0;
    EXPECT_EQ(others, 20);
}

// Both forms of the magnifier, the 64-bit words of a 64-bit host and the
// byte runs of the 32-bit DOS build, on every zoom level and on odd widths.
TEST(MagnifyForms, WideWordsAndByteRunsGiveTheReferenceOnEveryZoomLevelAndOddWidths) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> view;
    std::vector<std::uint8_t> zoom;
    for (const std::int16_t width :
         std::initializer_list<std::int16_t>{1, 7, 9, 15, 17, 255, 256, 257, 319, 321, 333}) {
        const std::int16_t height = 31;
        viewer.viewWidth = width;
        viewer.viewHeight = height;
        viewer.screenX = 0;
        viewer.screenY = 0;
        view.resize(static_cast<std::size_t>(width * height));
        viewer.viewBuffer = view.data();
        for (int level = 0; level <= 25; ++level) {
            for (std::uint8_t& byte : view) byte = static_cast<std::uint8_t>(random());
            viewer.zoomLevel = static_cast<std::int8_t>(level);
            updateZoomGeometry();
            const auto expected = referenceMagnification(view, width, height, viewer.zoomScale);
            for (const MagnifyForm form : {MagnifyForm::wideWords, MagnifyForm::byteRuns}) {
                zoom.assign(view.size(), 0);
                viewer.zoomBuffer = zoom.data();
                renderZoomed(form);
                ASSERT_EQ(zoom, expected) << width << " wide, zoom " << level << ", form " << formName(form);
            }
        }
    }
}

// A scale above 1 steps the source columns by 1 and 2, which neither eight
// shifted columns nor byte runs can copy: both forms fall back to single
// bytes and still sample exactly. The view buffer is larger than the
// viewport so that every sample lies inside it.
TEST(MagnifyForms, SourceStepsOfTwoAreCopiedByteByByte) {
    std::mt19937 random(13);
    const std::int16_t width = 41;
    const std::int16_t height = 9;
    std::vector<std::uint8_t> view(static_cast<std::size_t>(width * height * 3));
    for (std::uint8_t& byte : view) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> zoom;
    viewer.viewWidth = width;
    viewer.viewHeight = height;
    viewer.screenX = 0;
    viewer.screenY = 0;
    viewer.viewBuffer = view.data();
    viewer.zoomScale = 1.5f;
    const auto expected = referenceMagnification(view, width, height, viewer.zoomScale);
    for (const MagnifyForm form : {MagnifyForm::wideWords, MagnifyForm::byteRuns}) {
        zoom.assign(static_cast<std::size_t>(width * height), 0);
        viewer.zoomBuffer = zoom.data();
        renderZoomed(form);
        EXPECT_TRUE(std::equal(zoom.begin(), zoom.end(), expected.begin())) << formName(form);
    }
}
