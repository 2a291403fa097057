// Start-up in viewer mode on the four-tile demo set: from reading "arg" to the
// end of the speed probe, with the buffers released after each pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/run_driver.h"
#include "emulated_pc/machine.h"
#include "platform/pc_services.h"

namespace {

std::filesystem::path demoDirectory() {
    auto directory = std::filesystem::temp_directory_path() / "mosaic-startup-benchmark";
    std::filesystem::create_directories(directory);
    const std::string command = std::string(GENERATE_DEMO_SET) + " " + (directory / "DEMO").string();
    if (std::system(command.c_str()) != 0) {  // NOLINT(cert-env33-c): our own program on a folder of our own
        std::abort();
    }
    return directory;
}

void startUpOnTheDemoSet(benchmark::State& state) {
    // Done before the loop over state, so making the tiles is not timed.
    const std::filesystem::path directory = demoDirectory();
    pc::MachineConfig config;
    config.driveDirectory = directory.string();
    config.startDirectory = directory.string();
    config.quiet = true;
    pc::configureMachine(config);
    char programName[] = "mosaic";
    char tiles[4][8] = {"TILE1", "TILE2", "TILE3", "TILE4"};
    char* argv[] = {programName, tiles[0], tiles[1], tiles[2], tiles[3]};
    for (auto _ : state) {
        // Setting the mode and releasing the buffers stay off the clock. The mode is set again so
        // that each pass starts from the same one.
        state.PauseTiming();
        pcVideoSetMode(0x03);
        state.ResumeTiming();
        benchmark::DoNotOptimize(startViewer(5, argv));
        state.PauseTiming();
        releaseBuffers();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(startUpOnTheDemoSet)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
