// The redraw benchmark's cases timed with the standard clock alone, so that
// the same program runs natively and as WebAssembly under node: one line a
// case, the fastest of five rounds in nanoseconds a redraw.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "redraw_setup.h"
#include "render/compose.h"
#include "render/overview_map.h"

int main() {
    using namespace redraw_bench;
    using Clock = std::chrono::steady_clock;
    constexpr int rounds = 5;
    constexpr auto roundLength = std::chrono::milliseconds(200);
    for (const RedrawCase& redraw : redrawCases) {
        prepareRedraw(redraw.width, redraw.height, redraw.zoom);
        double fastest = 0.0;
        for (int round = 0; round < rounds; ++round) {
            long redraws = 0;
            const Clock::time_point start = Clock::now();
            Clock::duration spent{};
            while (spent < roundLength) {
                composeView();
                drawOverviewMap();
                ++redraws;
                spent = Clock::now() - start;
            }
            const double each = std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(redraws);
            fastest = round == 0 ? each : std::min(fastest, each);
        }
        std::printf("%dx%d zoom %d: %.0f ns\n", redraw.width, redraw.height, redraw.zoom, fastest);
    }
    return 0;
}
