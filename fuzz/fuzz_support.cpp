// The fuzz targets' scratch directory and in-process viewer runs.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/viewer_state.h"
#include "driver/run_driver.h"
#include "emulated_pc/frontend/front_end_choice.h"
#include "emulated_pc/machine.h"
#include "platform/pc_services.h"

namespace fuzzing {

namespace {

// Runs as an exit handler, where an exception would terminate the process, hence the overload that
// reports through error.
void removeScratch() {
    std::error_code error;
    std::filesystem::remove_all(scratchDirectory(), error);
}

}  // namespace

const std::filesystem::path& scratchDirectory() {
    static const std::filesystem::path directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "mosaic-fuzz-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    // Being static, this registers the handler only once. It must follow directory: exit handlers
    // and static destructors run in reverse order, so removeScratch still finds the path alive.
    static const bool removedAtExit = std::atexit(removeScratch) == 0;
    (void)removedAtExit;
    return directory;
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    // Truncating matters because targets reuse file names: a shorter input must not keep the tail
    // of a longer one.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out), "the scratch file can be written");
}

// The view does not copy, so it is valid only as long as data is.
std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

pc::MachineConfig inProcessMachine(const std::filesystem::path& drive) {
    pc::MachineConfig config;
    config.driveDirectory = drive.string();
    config.startDirectory = drive.string();
    config.quiet = true;
    config.maxTicks = 5000;
    return config;
}

// Takes over frontEnd, and a null one is replaced by a headless one. Whoever runs the program
// afterwards must catch ProgramEnded, as runProgram does.
void configureInProcess(const pc::MachineConfig& config, std::unique_ptr<pc::FrontEnd> frontEnd) {
    pc::configureMachine(config, frontEnd ? std::move(frontEnd) : pc::createFrontEnd(pc::DisplayKind::headless));
    pc::machine().setProgramEndHandler([](int exitCode) { throw ProgramEnded{exitCode}; });
}

int runProgram(const std::vector<std::string>& arguments, const pc::MachineConfig& config,
               std::unique_ptr<pc::FrontEnd> frontEnd) {
    // viewer is global and outlives a run, so it is reset to keep one input from affecting the
    // next.
    viewer = ViewerState{};
    configureInProcess(config, std::move(frontEnd));
    std::vector<std::string> texts = {"mosaic"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once texts is complete, since growing the vector could move the
    // strings.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    int exitCode = -1;
    try {
        // A normal return goes through pcExit as well, so it ends in the same exception as an exit
        // from deep inside the program.
        pcExit(static_cast<std::int16_t>(runMosaic(static_cast<int>(texts.size()), argv.data())));
    } catch (const ProgramEnded& end) {
        exitCode = end.exitCode;
    }
    pc::finishMachine();
    return exitCode;
}

// Sizes are stored low byte first: a width of 320 becomes 0x40, 0x01. With a palette, a 2 x 2 tile
// takes 10 + 768 + 4 = 782 bytes.
std::string tileFile(int width, int height, bool withPalette, std::uint8_t pixel) {
    std::string bytes(10, '\0');
    bytes[1] = withPalette ? 1 : 0;
    bytes[2] = static_cast<char>(width & 0xFF);
    bytes[3] = static_cast<char>(width >> 8);
    bytes[4] = static_cast<char>(height & 0xFF);
    bytes[5] = static_cast<char>(height >> 8);
    if (withPalette) {
        for (int i = 0; i < 768; ++i) bytes += static_cast<char>(i % 64);
    }
    bytes.append(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), static_cast<char>(pixel));
    return bytes;
}

std::filesystem::path makeDataSet(const std::string& name, int width, int height) {
    const auto drive = scratchDirectory() / name;
    std::filesystem::create_directories(drive / "SET");
    for (int k = 1; k <= 4; ++k) {
        // Each tile is filled with a value of its own, 41 to 44, so the tiles can be told apart by
        // their pixels.
        writeFile(drive / "SET" / ("T" + std::to_string(k) + ".dmp"),
                  tileFile(width, height, k == 1, static_cast<std::uint8_t>(40 + k)));
    }
    writeFile(drive / "arg", std::string(2, '\0'));
    return drive;
}

void require(bool condition, const char* property) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

}  // namespace fuzzing
