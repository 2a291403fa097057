// One redraw of the view as the loops do it: composition, the overview map and
// the viewport drawing, against a plain memcpy of the viewport's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <utility>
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

// Source and destination 2 KiB apart modulo 4 KiB: at a small distance modulo
// 4 KiB (16 bytes once), loads wait on unrelated stores (4K aliasing) and the
// baseline runs at half speed.
void memcpyOfTheViewport(benchmark::State& state) {
    constexpr std::size_t page = 4096;
    const auto bytes = static_cast<std::size_t>(state.range(0) * state.range(1));
    const std::size_t toOffset = (bytes + page - 1) / page * page + page / 2;
    std::vector<std::uint8_t> store(page + toOffset + bytes, 0);
    const auto misalignment = reinterpret_cast<std::uintptr_t>(store.data()) % page;
    std::uint8_t* const from = store.data() + (misalignment == 0 ? 0 : page - misalignment);
    std::uint8_t* const to = from + toOffset;
    std::memset(from, 7, bytes);
    for (auto _ : state) {
        std::memcpy(to, from, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void everyZoomAtBothViewports(benchmark::internal::Benchmark* family) {
    for (const auto& [width, height] : {std::pair{256, 160}, std::pair{320, 200}}) {
        for (const int zoom : {0, 1, 5, 10, 25}) {
            family->Args({width, height, zoom});
        }
    }
}

}  // namespace

BENCHMARK(redraw)
    ->ArgNames({"width", "height", "zoom"})
    ->Apply(everyZoomAtBothViewports)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpyOfTheViewport)
    ->ArgNames({"width", "height"})
    ->Args({256, 160})
    ->Args({320, 200})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
