#include "mosaic_tool/recording_options.h"

#include <cstdio>

namespace tool {

const char* const geometryHelp =
    "Geometry comes from the study's JSON sidecar beside each file (FILE.json) where there is one; "
    "otherwise from --viewport and --data-set.";

void addRecordingFiles(CLI::App* command, std::vector<std::filesystem::path>& files) {
    command->add_option("FILES", files, "trajectory files")->required()->check(CLI::ExistingFile);
}

void addGeometryOptions(CLI::App* command, analysis::GeometryOptions& geometry) {
    command->add_option("--viewport", geometry.viewport,
                        "viewport WIDTHxHEIGHT[+X+Y] the recordings were made with (default 256x160+48+16)");
    command->add_option("--data-set", geometry.dataSet, "data-set directory the recordings were made on");
    command->add_option("--data-root", geometry.dataRoot, "folder holding the data sets that the sidecars name");
}

bool reportProblems(const std::vector<analysis::Problem>& problems) {
    for (const analysis::Problem& problem : problems) {
        std::fprintf(stderr, "mosaic-tool: %s\n", describe(problem).c_str());
    }
    return !problems.empty();
}

}  // namespace tool
