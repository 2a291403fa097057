// The analysis subcommands of mosaic-tool over trajectory files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/recording.h"

namespace analysis {

// Exit status when every output was written but some input had problems.
constexpr int inputProblemsStatus = 2;

struct ExportOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    std::string format = "csv";  // csv, json or jsonl
    std::optional<std::filesystem::path> output;  // standard output when unset
};

struct StatsOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    bool csv = false;
    std::optional<std::filesystem::path> output;
};

struct HeatmapOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    std::filesystem::path output;
    std::optional<std::filesystem::path> grid;  // .csv, or .png for 16 bits
    bool mean = false;
    std::string colourMap = "viridis";
};

struct PathOptions {
    std::vector<std::filesystem::path> files;
    GeometryOptions geometry;
    std::filesystem::path output;
    int scale = 1;
};

struct RenderOptions {
    std::filesystem::path file;
    GeometryOptions geometry;
    std::filesystem::path output;
    std::vector<std::string> tiles;  // as given to the viewer; empty: the data set's first four
    std::optional<std::filesystem::path> screen;
    std::string scale = "1x1";  // whole pixels across x down
    std::optional<double> frameRate;  // frames per second; unset: one per tick
    bool lossless = false;
};

// Each returns the exit status: 0, or inputProblemsStatus when problems were
// reported on standard error. Unusable options throw tool::InputError.
int runExport(const ExportOptions& options);
int runStats(const StatsOptions& options);
int runHeatmap(const HeatmapOptions& options);
int runPath(const PathOptions& options);
int runRender(const RenderOptions& options);

// Prints the problems on standard error; true when there were any.
bool reportProblems(const std::vector<Problem>& problems);

}  // namespace analysis
