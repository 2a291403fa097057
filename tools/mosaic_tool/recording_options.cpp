#include "mosaic_tool/recording_options.h"

#include <cstdio>

#include "common/safe_file.h"
#include "common/size_text.h"
#include "common/tool_error.h"

namespace tool {

const char* const geometryHelp =
    "Geometry comes from the study's JSON sidecar beside each file (FILE.json) where there is one; "
    "otherwise from --viewport and --data-set.";

void addGeometryOptions(CLI::App* command, analysis::GeometryOptions& geometry) {
    command->add_option("--viewport", geometry.viewport,
                        "viewport WIDTHxHEIGHT[+X+Y] the recordings were made with (default 256x160+48+16)");
    command->add_option("--data-set", geometry.dataSet, "data-set directory the recordings were made on");
    command->add_option("--data-root", geometry.dataRoot, "folder holding the data sets that the sidecars name");
}

void addMaxFileSize(CLI::App* command, std::uint64_t& maxFileSize) {
    const CLI::Validator byteCount(
        [](std::string& text) {
            const std::optional<std::uint64_t> count = parseByteCount(text);
            if (!count) return text + ": expected a count of bytes above 0, such as 1048576, 1024K, 16M or 1G";
            text = std::to_string(*count);
            return std::string();
        },
        "");
    command
        ->add_option("--max-file-size", maxFileSize,
                     "the most bytes of any one input file to read, e.g. 1048576 or 64M (default " +
                         std::to_string(defaultMaxFileSize >> 20) + "M)")
        ->type_name("SIZE")
        ->transform(byteCount);
}

bool reportProblems(const std::vector<analysis::Problem>& problems) {
    for (const analysis::Problem& problem : problems) {
        std::fprintf(stderr, "mosaic-tool: %s\n", describe(problem).c_str());
    }
    return !problems.empty();
}

std::vector<std::filesystem::path> recordingInputs(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> inputs = files;
    for (const std::filesystem::path& file : files) {
        if (const auto sidecar = study::sidecarPathFor(file)) inputs.push_back(*sidecar);
    }
    return inputs;
}

void requireExtension(const std::filesystem::path& output, const std::string& what,
                      const std::vector<std::string>& extensions) {
    if (output.extension().empty()) return;
    std::string named;
    for (std::size_t k = 0; k < extensions.size(); ++k) {
        if (hasExtension(output, extensions[k])) return;
        named += (k == 0 ? "" : k + 1 == extensions.size() ? " or " : ", ") + extensions[k];
    }
    throw InputError(output.string() + ": " + what + " must end in " + named);
}

void addRecordingInputs(CLI::App* command, std::vector<std::filesystem::path>& files,
                        analysis::GeometryOptions& geometry, std::uint64_t& maxFileSize) {
    // A directory among them is a problem of that file alone, reported as
    // any input that is no regular file.
    command->add_option("FILES", files, "trajectory files")->required()->check(CLI::ExistingPath);
    addGeometryOptions(command, geometry);
    addMaxFileSize(command, maxFileSize);
}

}  // namespace tool
