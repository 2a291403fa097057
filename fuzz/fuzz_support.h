// What the fuzz targets share: a scratch directory of their own, and whole
// runs of the viewer in-process on the emulated PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulated_pc/frontend/front_end.h"
#include "emulated_pc/harness/machine_config.h"

namespace fuzzing {

// A directory of this process's own, removed when the process ends.
const std::filesystem::path& scratchDirectory();
void writeFile(const std::filesystem::path& file, std::string_view bytes);
std::string_view asText(const std::uint8_t* data, std::size_t size);

// Headless, virtual clock, drive C: on the directory, quiet.
pc::MachineConfig inProcessMachine(const std::filesystem::path& drive);
// The program run as build/mosaic runs it, with these arguments after the
// program name, on a machine whose program end returns here instead of
// leaving the process; returns its exit code. The front end defaults to
// headless.
int runProgram(const std::vector<std::string>& arguments, const pc::MachineConfig& config,
               std::unique_ptr<pc::FrontEnd> frontEnd = nullptr);

// <scratch>/name holding "arg" for data set 0 and the data set SET: four
// tiles of this size, the first with a palette block. Returns the directory.
std::filesystem::path makeDataSet(const std::string& name, int width, int height);
// A tile file: header, optional palette block, pixels.
std::string tileFile(int width, int height, bool withPalette, std::uint8_t pixel);

// What the machine's program end throws to hand control back.
struct ProgramEnded {
    int exitCode;
};
// Configures the machine and makes its program end throw ProgramEnded.
void configureInProcess(const pc::MachineConfig& config, std::unique_ptr<pc::FrontEnd> frontEnd = nullptr);

// Ends the process with a message when a property does not hold, so that the
// fuzzer reports the input as a crash.
void require(bool condition, const char* property);

}  // namespace fuzzing
