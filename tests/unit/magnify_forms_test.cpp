// Both forms of the magnifier, the 64-bit words of a 64-bit host and the
// bytes of the 32-bit DOS build, against one exact product per pixel, on
// every zoom level and on odd widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/viewer_state.h"
#include "render/zoom_blit.h"

namespace {

// A float has 24 significant bits, so its product with the small n used here fits a long double
// unrounded and only the final conversion truncates. The casts keep the low 16 bits: 40000 would
// come back as -25,536.
std::int16_t exactIndex(int n, float scale) {
    const long double product = static_cast<long double>(n) * static_cast<long double>(scale);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<long long>(product)));
}

std::vector<std::uint8_t> referenceMagnification(const std::vector<std::uint8_t>& view, int width, int height,
                                                 float scale) {
    std::vector<std::uint8_t> zoomed(view.size());
    for (int i = 0; i < height; ++i) {
        // The row offset is also cut to 16 bits. With scale 0.5 and width 7, row 3 reads source
        // row 1 and starts at 7; column 5 then reads view[7 + 2].
        const auto rowStart = static_cast<std::uint16_t>(exactIndex(i, scale) * width);
        for (int j = 0; j < width; ++j) {
            zoomed[static_cast<std::size_t>(i) * width + j] =
                view[rowStart + static_cast<std::size_t>(exactIndex(j, scale))];
        }
    }
    return zoomed;
}

}  // namespace

TEST(MagnifyForms, WideWordsAndBytesGiveTheReferenceOnEveryZoomLevelAndOddWidths) {
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<std::uint8_t> view;
    std::vector<std::uint8_t> zoom;
    // Most widths lie just beside a multiple of 8 or 256, where a loop over eight-byte words has a
    // remainder to handle.
    for (const std::int16_t width : {1, 7, 9, 15, 17, 255, 256, 257, 319, 321, 333}) {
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
            // Comes after the view size and zoom level are set and before zoomScale is read for
            // the reference, so both sides use the same scale.
            updateZoomGeometry();
            const auto expected = referenceMagnification(view, width, height, viewer.zoomScale);
            for (const MagnifyForm form : {MagnifyForm::wideWords, MagnifyForm::bytes}) {
                // Clearing the buffer for each form keeps the first form's correct result from
                // hiding pixels the second one fails to write.
                zoom.assign(view.size(), 0);
                viewer.zoomBuffer = zoom.data();
                renderZoomed(form);
                ASSERT_EQ(zoom, expected) << width << " wide, zoom " << level << ", form "
                                          << (form == MagnifyForm::bytes ? "bytes" : "wide words");
            }
        }
    }
}
