/*
 * Checks how a zoom level and the viewport size become a scale and a source window. The scale is
 * (50 - level) / 50 as a float, and each window side is the viewport side times that scale,
 * truncated. Both helpers write the global viewer, and the window changes only when zoomTo() runs,
 * so the viewport has to be set first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/viewer_state.h"

namespace {

void setViewport(std::int16_t width, std::int16_t height) {
    viewer.viewWidth = width;
    viewer.viewHeight = height;
}

void zoomTo(int level) {
    viewer.zoomLevel = static_cast<std::int8_t>(level);
    updateZoomGeometry();
}

}  // namespace

TEST(ZoomGeometry, DefaultViewportTable) {
    const struct {
        int level;
        float scale;
        int width;
        int height;
    } table[] = {
        {0, 1.0f, 256, 160},  {1, 0.98f, 250, 156}, {5, 0.9f, 230, 143}, {10, 0.8f, 204, 128},
        {15, 0.7f, 179, 111}, {20, 0.6f, 153, 96},  {25, 0.5f, 128, 80},
    };
    setViewport(256, 160);
    for (const auto& row : table) {
        zoomTo(row.level);
        EXPECT_EQ(viewer.zoomScale, row.scale) << row.level;
        EXPECT_EQ(viewer.windowWidth, row.width) << row.level;
        EXPECT_EQ(viewer.windowHeight, row.height) << row.level;
    }
}

TEST(ZoomGeometry, ScaleIsTheCorrectlyRoundedQuotientForEveryLevel) {
    // f * 50 is exact in extended precision, so the distance of each
    // candidate from 50 - z decides which float is nearest.
    for (int level = -128; level <= 127; ++level) {
        zoomTo(level);
        const float scale = viewer.zoomScale;
        const long double exact = 50.0L - level;
        const long double error = std::fabs(static_cast<long double>(scale) * 50 - exact);
        for (float neighbour : {std::nextafter(scale, -1e9f), std::nextafter(scale, 1e9f)}) {
            EXPECT_LE(error, std::fabs(static_cast<long double>(neighbour) * 50 - exact)) << level;
        }
    }
}

TEST(ZoomGeometry, ProductsAreTruncatedUnroundedAndLevelsReturnToTheSameWindow) {
    setViewport(320, 200);
    zoomTo(0);
    EXPECT_EQ(viewer.windowWidth, 320);
    EXPECT_EQ(viewer.windowHeight, 200);
    setViewport(256, 160);
    int widths[3];
    int index = 0;
    // Level 3 gives 240 and level 4 gives 235; returning to 3 must give 240 again, with no
    // rounding carried over.
    for (int level : {3, 4, 3}) {
        zoomTo(level);
        widths[index++] = viewer.windowWidth;
    }
    EXPECT_EQ(widths[0], widths[2]);
    EXPECT_NE(widths[0], widths[1]);
    // 160 * 0.9f is 143.99999618..., which a single-precision product would round to 144.
    zoomTo(5);
    EXPECT_EQ(viewer.windowHeight, 143);
}
