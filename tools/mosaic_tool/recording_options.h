// What the analysis subcommands share on the command line: the recordings
// and results folders they read, which trials they take, the geometry
// options for recordings without a sidecar, and how they report problems in
// their inputs.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "analysis/recording_selection.h"
#include "analysis/time_bins.h"

namespace tool {

// Exit status when every output was written but some input had problems.
constexpr int inputProblemsStatus = 2;

extern const char* const geometryHelp;

void addGeometryOptions(CLI::App* command, analysis::GeometryOptions& geometry);
// --max-file-size SIZE: the most bytes of any one input file (recording,
// sidecar, screen, tile) that the subcommand reads.
void addMaxFileSize(CLI::App* command, std::uint64_t& maxFileSize);
// What a subcommand over many recordings reads: the files and results
// folders, the trials taken, the geometry options and the size limit.
struct RecordingInputs {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> include;  // as --include gives it
    analysis::GeometryOptions geometry;
    std::uint64_t maxFileSize = defaultMaxFileSize;
};
void addRecordingInputs(CLI::App* command, RecordingInputs& inputs);
// The recordings the inputs select. Throws InputError for options no
// recording could be read with; prints on standard error the folders that
// hold no recordings, which set problems, and what was left out.
analysis::Selection selectInputs(const RecordingInputs& inputs, bool& problems);

// --bins COUNT or SECONDSs for the figures per time bin; what says what is binned.
void addBinsOption(CLI::App* command, std::optional<std::string>& bins, const std::string& what);
// The rule --bins gives, read before any file; throws InputError.
std::optional<analysis::BinRule> binRuleOf(const std::optional<std::string>& bins);

// Validators of a number option that refuse nan and the infinities, which
// pass CLI11's own range checks.
CLI::Validator finiteNumberAtLeast(double least);
CLI::Validator finiteNumberAbove(double bound);

// Prints the problems on standard error; true when there were any.
bool reportProblems(const std::vector<analysis::Problem>& problems);

// The recordings and the sidecars beside them, which no output may be.
std::vector<std::filesystem::path> recordingInputs(const std::vector<std::filesystem::path>& files);

// An output file and the option that names it, for the messages.
struct NamedOutput {
    std::string option;
    std::filesystem::path path;
};
// Throws InputError when two of the outputs are one file: the same name once
// "." and ".." are resolved, or one file under two names (a link).
void refuseOneOutputTwice(const std::vector<NamedOutput>& outputs);

// Throws InputError for an output whose extension, in either case, is none of
// those the subcommand writes (".png"); what names the output in the message.
// A name without one (standard output, /dev/null) gets the first kind.
void requireExtension(const std::filesystem::path& output, const std::string& what,
                      const std::vector<std::string>& extensions);

}  // namespace tool
