// One redraw of the view as the loops do it: composition, the overview map and
// the viewport drawing, against a plain memcpy of the viewport's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/viewer_state.h"
#include "render/compose.h"
#include "render/overview_map.h"

namespace {

std::vector<std::uint8_t> tileStore[4];
std::vector<std::uint8_t> viewStore;
std::vector<std::uint8_t> zoomStore;

void prepare(std::int16_t viewWidth, std::int16_t viewHeight, std::int16_t screenX, std::int16_t screenY, int zoom) {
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

void redraw(benchmark::State& state) {
    const auto width = static_cast<std::int16_t>(state.range(0));
    const auto height = static_cast<std::int16_t>(state.range(1));
    prepare(width, height, static_cast<std::int16_t>((320 - width) / 2), static_cast<std::int16_t>((200 - height) / 2),
            static_cast<int>(state.range(2)));
    for (auto _ : state) {
        composeView();
        drawOverviewMap();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}

void memcpyOfTheViewport(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0) * state.range(1));
    std::vector<std::uint8_t> from(bytes, 7);
    std::vector<std::uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(redraw)
    ->ArgNames({"width", "height", "zoom"})
    ->Args({256, 160, 0})
    ->Args({256, 160, 5})
    ->Args({256, 160, 25})
    ->Args({320, 200, 0})
    ->Args({320, 200, 25})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpyOfTheViewport)
    ->ArgNames({"width", "height"})
    ->Args({256, 160})
    ->Args({320, 200})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
