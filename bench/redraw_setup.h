// The view the redraw benchmarks draw, the same natively and in WebAssembly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/viewer_state.h"

namespace redraw_bench {

struct RedrawCase {
    std::int16_t width;
    std::int16_t height;
    int zoom;
};

// Every zoom level the benchmarks time, at both viewports.
inline constexpr std::array<RedrawCase, 10> redrawCases = {{{256, 160, 0},
                                                            {256, 160, 1},
                                                            {256, 160, 5},
                                                            {256, 160, 10},
                                                            {256, 160, 25},
                                                            {320, 200, 0},
                                                            {320, 200, 1},
                                                            {320, 200, 5},
                                                            {320, 200, 10},
                                                            {320, 200, 25}}};

inline std::vector<std::uint8_t> tileStore[4];
inline std::vector<std::uint8_t> viewStore;
inline std::vector<std::uint8_t> zoomStore;

// The viewport centred on the screen over four 320 x 200 tiles of one
// colour each, at that zoom level.
inline void prepareRedraw(std::int16_t viewWidth, std::int16_t viewHeight, int zoom) {
    const auto screenX = static_cast<std::int16_t>((320 - viewWidth) / 2);
    const auto screenY = static_cast<std::int16_t>((200 - viewHeight) / 2);
    viewer.tileWidth = 320;
    viewer.tileHeight = 200;
    for (int k = 0; k < 4; ++k) {
        tileStore[k].assign(320 * 200, static_cast<std::uint8_t>(32 + k));
        viewer.tiles[k] = tileStore[k].data();
    }
    viewer.viewWidth = viewWidth;
    viewer.viewHeight = viewHeight;
    viewer.screenX = screenX;
    viewer.screenY = screenY;
    viewStore.assign(static_cast<std::size_t>(viewWidth * viewHeight), 0);
    zoomStore.assign(viewStore.size(), 0);
    viewer.viewBuffer = viewStore.data();
    viewer.zoomBuffer = zoomStore.data();
    viewer.zoomLevel = static_cast<std::int8_t>(zoom);
    updateZoomGeometry();
    // A window that straddles both split lines: all four copies run.
    viewer.viewX = static_cast<std::int16_t>(320 - viewer.windowWidth / 2);
    viewer.viewY = static_cast<std::int16_t>(200 - viewer.windowHeight / 2);
}

}  // namespace redraw_bench
