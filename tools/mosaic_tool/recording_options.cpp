#include "mosaic_tool/recording_options.h"

#include <cmath>
#include <cstdio>

#include "common/safe_file.h"
#include "common/size_text.h"
#include "common/text_formats.h"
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
    // Rewrites the text to plain digits before CLI11 converts it to a number: 16M becomes
    // 16777216. An empty result means the value was accepted.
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

void addBinsOption(CLI::App* command, std::optional<std::string>& bins, const std::string& what) {
    command->add_option("--bins", bins,
                        what +
                            " per time bin: 10s for bins of 10 seconds from the recording's start (the last one "
                            "shorter), 10 for tenths of each recording; edges on the nearest tick");
}

std::optional<analysis::BinRule> binRuleOf(const std::optional<std::string>& bins) {
    return bins ? std::optional(analysis::parseBinRule(*bins)) : std::nullopt;
}

namespace {

CLI::Validator finiteNumber(const std::string& description, const std::function<bool(double)>& inRange) {
    return CLI::Validator(
        [description, inRange](const std::string& text) -> std::string {
            double value = 0.0;
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || !inRange(value)) {
                return text + " is not " + description;
            }
            return {};
        },
        "NUMBER");
}

}  // namespace

CLI::Validator finiteNumberAtLeast(double least) {
    return finiteNumber("a number of at least " + formatReal(least), [least](double value) { return value >= least; });
}

CLI::Validator finiteNumberAbove(double bound) {
    return finiteNumber("a number above " + formatReal(bound), [bound](double value) { return value > bound; });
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

void refuseOneOutputTwice(const std::vector<NamedOutput>& outputs) {
    const auto sameFile = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        std::error_code error;
        return std::filesystem::absolute(a, error).lexically_normal() ==
                   std::filesystem::absolute(b, error).lexically_normal() ||
               std::filesystem::equivalent(a, b, error);
    };
    for (std::size_t later = 1; later < outputs.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            if (!sameFile(outputs[later].path, outputs[earlier].path)) continue;
            throw InputError(outputs[later].option + " " + outputs[later].path.string() + ": " +
                             outputs[earlier].option + " writes there already");
        }
    }
}

void requireExtension(const std::filesystem::path& output, const std::string& what,
                      const std::vector<std::string>& extensions) {
    if (output.extension().empty()) return;
    std::string named;
    for (std::size_t k = 0; k < extensions.size(); ++k) {
        if (hasExtension(output, extensions[k])) return;
        // Builds the list for the message while searching, so it is complete only when nothing
        // matched: .mp4, .webm and .gif read ".mp4, .webm or .gif".
        named += (k == 0 ? "" : k + 1 == extensions.size() ? " or " : ", ") + extensions[k];
    }
    throw InputError(output.string() + ": " + what + " must end in " + named);
}

void addRecordingInputs(CLI::App* command, RecordingInputs& inputs) {
    command
        ->add_option("FILES", inputs.files,
                     "trajectory files, and results folders of mosaic-study (FOLDER/ID/R*.TRJ with their sidecars)")
        ->required()
        ->check(CLI::ExistingPath);
    command->add_option("--include", inputs.include,
                        "take incomplete trials, replay trials or both (incomplete,replay) besides complete explore "
                        "trials");
    addGeometryOptions(command, inputs.geometry);
    addMaxFileSize(command, inputs.maxFileSize);
}

analysis::Selection selectInputs(const RecordingInputs& inputs, bool& problems) {
    const analysis::Inclusion inclusion = analysis::parseInclusion(inputs.include);
    analysis::checkGeometryOptions(inputs.geometry);
    analysis::Selection selection = analysis::selectRecordings(inputs.files, inclusion, inputs.maxFileSize);
    problems = reportProblems(selection.problems) || problems;
    for (const auto& line : {selection.leftOutLine(), selection.withoutRecordingLine()}) {
        if (line) std::fprintf(stderr, "mosaic-tool: %s\n", line->c_str());
    }
    return selection;
}

}  // namespace tool
