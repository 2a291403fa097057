// report: the study report of a results folder, as one HTML file.
#include "common/safe_file.h"
#include "common/tool_error.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/study_report.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

struct ReportOptions {
    StudyReportInputs report;
    std::filesystem::path output;
    std::optional<std::filesystem::path> aois;
};

int runReport(const ReportOptions& options) {
    requireExtension(options.output, "the report", {".html", ".htm"});
    refuseOutputOverInputs(options.output, inputsWithAreas({}, options.aois));
    const std::optional<analysis::AreaFile> areaFile =
        readAreasIfGiven(options.aois, options.report.inputs.maxFileSize);
    bool problems = false;
    const std::string html = studyReportHtml(options.report, areaFile, problems);
    SafeFile output(options.output);
    output.write(html);
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addReportCommand(CLI::App& program) {
    auto options = std::make_shared<ReportOptions>();
    CLI::App* command = program.add_subcommand(
        "report",
        "One self-contained HTML file on a study's results folder: the design, the participants and how their "
        "trials ended, the figures per condition (the participant as the unit), a heatmap and the paths per "
        "condition, time per zoom level, and with --aois the figures of the areas of interest. Pictures are "
        "embedded; the file needs no script and fetches nothing.");
    command->add_option("RESULTS", options->report.results, "results folder, as mosaic-study keeps it")->required();
    command->add_option("-o,--output", options->output, "HTML file to write")->required();
    addAreasOption(command, options->aois, "whose figures the report gives, and whose outlines it draws");
    command->add_option("--data-root", options->report.inputs.geometry.dataRoot,
                        "folder holding the data sets that the sidecars name, to draw their mosaics");
    addMaxFileSize(command, options->report.inputs.maxFileSize);
    return [options] { return runReport(*options); };
}

}  // namespace tool
