// One redraw of the view as the loops do it: composition, the overview map and
// the viewport drawing, against a plain memcpy of the viewport's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "redraw_setup.h"
#include "render/compose.h"
#include "render/overview_map.h"

namespace {

using namespace redraw_bench;

void redraw(benchmark::State& state) {
    const auto width = static_cast<std::int16_t>(state.range(0));
    const auto height = static_cast<std::int16_t>(state.range(1));
    prepareRedraw(width, height, static_cast<int>(state.range(2)));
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
    for (const RedrawCase& redraw : redrawCases) family->Args({redraw.width, redraw.height, redraw.zoom});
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
