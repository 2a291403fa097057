// Every program's command line: help on standard output with status 0, a
// refusal on standard error with its status, and in either case nothing
// written in the working directory. The tools' programs answer through one
// runner: --help and `help` alike, every wrong command line refused with
// status 2 in one line that names the help to read. The viewer has no help: any command line
// short of four tile names gets its usage line as a refusal (status -1, 255
// to the host), and, as no run began, no "r" either: the controlling program
// sees no status at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mosaic_run.h"
#include "test_files.h"

namespace {

using testing_support::RunResult;
using testing_support::TempDir;

struct CommandLineCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    // Part of standard output when the status is 0; all of standard error
    // for a refusal (2) or a failed run (1); else part of standard error.
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandLineCase. Failures then show the case's name instead of a dump of the struct.
void PrintTo(const CommandLineCase& testCase, std::ostream* out) { *out << testCase.name; }

const char* const viewerUsage = "usage: mosaic TILE1 TILE2 TILE3 TILE4 [options]";

// The refusals of the runner: one line, the program's name first, the help to
// read last.
std::string refusal(const std::string& program, const std::string& problem, const std::string& helpCommand) {
    return program + ": " + problem + " (see " + helpCommand + " --help)\n";
}
std::string notExpected(const std::string& program, const std::string& helpCommand,
                        const std::string& argument = "--no-such-option") {
    return refusal(program, "The following argument was not expected: " + argument, helpCommand);
}
std::string unknownSubcommand(const std::string& program, const std::string& word, const std::string& subcommands) {
    return refusal(program, "unknown subcommand \"" + word + "\"; the subcommands are " + subcommands, program);
}

const std::string toolSubcommands =
    "pack, check, show, manifest, export, stats, heatmap, path, aoi, similarity, report, render and compare";
const std::string studySubcommands = "run and check";
const std::string serveSubcommands =
    "run, check, export, admin-token, participants, exclude, restore, delete, pause, close and open";

const CommandLineCase cases[] = {
    {"ViewerHelp", MOSAIC_BINARY, {"--help"}, 255, viewerUsage},
    {"ViewerUnknownOption", MOSAIC_BINARY, {"--no-such-option"}, 255, viewerUsage},

    {"ToolHelp", MOSAIC_TOOL_BINARY, {"--help"}, 0, "Usage: mosaic-tool [OPTIONS] SUBCOMMAND\n"},
    {"ToolHelpWord", MOSAIC_TOOL_BINARY, {"help"}, 0, "Usage: mosaic-tool [OPTIONS] SUBCOMMAND\n"},
    {"ToolHelpOfASubcommand", MOSAIC_TOOL_BINARY, {"help", "stats"}, 0, "Usage: mosaic-tool stats [OPTIONS] FILES"},
    {"ToolHelpOfAnUnknownSubcommand",
     MOSAIC_TOOL_BINARY,
     {"help", "bogus"},
     2,
     unknownSubcommand("mosaic-tool", "bogus", toolSubcommands)},
    {"ToolUnknownSubcommand",
     MOSAIC_TOOL_BINARY,
     {"bogus", "x"},
     2,
     unknownSubcommand("mosaic-tool", "bogus", toolSubcommands)},
    {"ToolUnknownOption", MOSAIC_TOOL_BINARY, {"--no-such-option"}, 2, notExpected("mosaic-tool", "mosaic-tool")},
    {"ToolNoSubcommand",
     MOSAIC_TOOL_BINARY,
     {},
     2,
     refusal("mosaic-tool", "a subcommand is required: " + toolSubcommands, "mosaic-tool")},
    {"PackHelp", MOSAIC_TOOL_BINARY, {"pack", "--help"}, 0, "Usage: mosaic-tool pack [OPTIONS]"},
    {"PackUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"pack", "in.png", "SET", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool pack")},
    {"PackMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"pack"},
     2,
     refusal("mosaic-tool", "PICTURE is required", "mosaic-tool pack")},
    {"CheckHelp", MOSAIC_TOOL_BINARY, {"check", "--help"}, 0, "Usage: mosaic-tool check [OPTIONS]"},
    {"CheckUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"check", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool check")},
    {"ShowHelp", MOSAIC_TOOL_BINARY, {"show", "--help"}, 0, "Usage: mosaic-tool show [OPTIONS]"},
    {"ShowUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"show", "SET", "out.png", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool show")},
    {"ShowMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"show"},
     2,
     refusal("mosaic-tool", "SOURCE is required", "mosaic-tool show")},
    {"ManifestHelp", MOSAIC_TOOL_BINARY, {"manifest", "--help"}, 0, "Usage: mosaic-tool manifest [OPTIONS]"},
    {"ManifestUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"manifest", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool manifest")},
    {"ExportHelp", MOSAIC_TOOL_BINARY, {"export", "--help"}, 0, "Usage: mosaic-tool export [OPTIONS]"},
    {"ExportUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool export")},
    {"ExportMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"export"},
     2,
     refusal("mosaic-tool", "FILES is required", "mosaic-tool export")},
    {"ExportMinDwellNotANumber",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--min-dwell", "nan"},
     2,
     refusal("mosaic-tool", "--min-dwell: nan is not a number above 0", "mosaic-tool export")},
    {"ExportDispersionInfinite",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--dispersion", "inf"},
     2,
     refusal("mosaic-tool", "--dispersion: inf is not a number of at least 0", "mosaic-tool export")},
    {"ExportDispersionNegative",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--dispersion", "-1"},
     2,
     refusal("mosaic-tool", "--dispersion: -1 is not a number of at least 0", "mosaic-tool export")},
    {"ExportZoomToleranceBeyondTheLevels",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--zoom-tolerance", "26"},
     2,
     refusal("mosaic-tool", "--zoom-tolerance: Value 26 not in range 0 to 25", "mosaic-tool export")},
    {"StatsHelp", MOSAIC_TOOL_BINARY, {"stats", "--help"}, 0, "Usage: mosaic-tool stats [OPTIONS]"},
    {"StatsBinsShorterThanATick",
     MOSAIC_TOOL_BINARY,
     {"stats", "/dev/null", "--bins", "0.01s"},
     1,
     "mosaic-tool: --bins 0.01s: shorter than one tick (0.0549 s)\n"},
    {"StatsBinsInPartsOfAFraction",
     MOSAIC_TOOL_BINARY,
     {"stats", "/dev/null", "--bins", "2.5"},
     1,
     "mosaic-tool: --bins 2.5: expected SECONDSs (10s, 2.5s) or a number of equal parts (10), the parts a whole "
     "number from 1 to 1000\n"},
    {"StatsUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"stats", "/dev/null", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool stats")},
    {"StatsMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"stats"},
     2,
     refusal("mosaic-tool", "FILES is required", "mosaic-tool stats")},
    {"HeatmapHelp", MOSAIC_TOOL_BINARY, {"heatmap", "--help"}, 0, "Usage: mosaic-tool heatmap [OPTIONS]"},
    {"HeatmapUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"heatmap", "/dev/null", "-o", "heat.png", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool heatmap")},
    {"HeatmapMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"heatmap", "-o", "heat.png"},
     2,
     refusal("mosaic-tool", "FILES is required", "mosaic-tool heatmap")},
    {"PathHelp", MOSAIC_TOOL_BINARY, {"path", "--help"}, 0, "Usage: mosaic-tool path [OPTIONS]"},
    {"PathUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"path", "/dev/null", "-o", "path.png", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool path")},
    {"PathMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"path", "-o", "path.png"},
     2,
     refusal("mosaic-tool", "FILES is required", "mosaic-tool path")},
    {"AoiHelp", MOSAIC_TOOL_BINARY, {"aoi", "--help"}, 0, "Usage: mosaic-tool aoi [OPTIONS]"},
    {"AoiUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"aoi", "/dev/null", "--aois", "areas.toml", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool aoi")},
    {"AoiMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"aoi", "--aois", "areas.toml"},
     2,
     refusal("mosaic-tool", "FILES is required", "mosaic-tool aoi")},
    {"AoiBinsNotANumber",
     MOSAIC_TOOL_BINARY,
     {"aoi", "/dev/null", "--aois", "areas.toml", "--bins", "nans"},
     1,
     "mosaic-tool: --bins nans: expected SECONDSs (10s, 2.5s) or a number of equal parts (10)\n"},
    {"SimilarityHelp", MOSAIC_TOOL_BINARY, {"similarity", "--help"}, 0, "Usage: mosaic-tool similarity [OPTIONS]"},
    {"SimilarityUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"similarity", "/dev/null", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool similarity")},
    {"SimilarityMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"similarity"},
     2,
     refusal("mosaic-tool", "FILES is required", "mosaic-tool similarity")},
    {"ReportHelp", MOSAIC_TOOL_BINARY, {"report", "--help"}, 0, "Usage: mosaic-tool report [OPTIONS] RESULTS"},
    {"ReportUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"report", "results", "-o", "report.html", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool report")},
    {"ReportMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"report", "-o", "report.html"},
     2,
     refusal("mosaic-tool", "RESULTS is required", "mosaic-tool report")},
    {"ReportMissingOutput",
     MOSAIC_TOOL_BINARY,
     {"report", "results"},
     2,
     refusal("mosaic-tool", "--output is required", "mosaic-tool report")},
    {"ReportOutputNotHtml",
     MOSAIC_TOOL_BINARY,
     {"report", "results", "-o", "report.png"},
     1,
     "mosaic-tool: report.png: the report must end in .html or .htm\n"},
    {"ReportNoResultsFolder",
     MOSAIC_TOOL_BINARY,
     {"report", "no-such-folder", "-o", "report.html"},
     1,
     "mosaic-tool: no-such-folder: no results folder\n"},
    {"RenderHelp", MOSAIC_TOOL_BINARY, {"render", "--help"}, 0, "Usage: mosaic-tool render [OPTIONS]"},
    {"RenderUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"render", "/dev/null", "-o", "replay.mp4", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool render")},
    {"RenderMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"render", "-o", "replay.mp4"},
     2,
     refusal("mosaic-tool", "FILE is required", "mosaic-tool render")},
    {"CompareHelp", MOSAIC_TOOL_BINARY, {"compare", "--help"}, 0, "Usage: mosaic-tool compare [OPTIONS]"},
    {"CompareUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"compare", "a.png", "b.png", "--no-such-option"},
     2,
     notExpected("mosaic-tool", "mosaic-tool compare")},
    {"CompareMissingArgument",
     MOSAIC_TOOL_BINARY,
     {"compare"},
     2,
     refusal("mosaic-tool", "REFERENCE is required", "mosaic-tool compare")},

    {"StudyHelp", MOSAIC_STUDY_BINARY, {"--help"}, 0, "Usage: mosaic-study [OPTIONS] SUBCOMMAND\n"},
    {"StudyHelpWord", MOSAIC_STUDY_BINARY, {"help"}, 0, "Usage: mosaic-study [OPTIONS] SUBCOMMAND\n"},
    {"StudyHelpOfASubcommand", MOSAIC_STUDY_BINARY, {"help", "run"}, 0, "Usage: mosaic-study run [OPTIONS] STUDY"},
    {"StudyHelpOfAnUnknownSubcommand",
     MOSAIC_STUDY_BINARY,
     {"help", "bogus"},
     2,
     unknownSubcommand("mosaic-study", "bogus", studySubcommands)},
    {"StudyUnknownSubcommand",
     MOSAIC_STUDY_BINARY,
     {"bogus"},
     2,
     unknownSubcommand("mosaic-study", "bogus", studySubcommands)},
    {"StudyUnknownOption", MOSAIC_STUDY_BINARY, {"--no-such-option"}, 2, notExpected("mosaic-study", "mosaic-study")},
    {"StudyNoSubcommand",
     MOSAIC_STUDY_BINARY,
     {},
     2,
     refusal("mosaic-study", "a subcommand is required: " + studySubcommands, "mosaic-study")},
    {"StudyRunHelp", MOSAIC_STUDY_BINARY, {"run", "--help"}, 0, "Usage: mosaic-study run [OPTIONS]"},
    {"StudyRunUnknownOption",
     MOSAIC_STUDY_BINARY,
     {"run", "study.toml", "--participant", "P01", "--no-such-option"},
     2,
     notExpected("mosaic-study", "mosaic-study run")},
    {"StudyRunMissingArgument",
     MOSAIC_STUDY_BINARY,
     {"run", "study.toml"},
     2,
     refusal("mosaic-study", "--participant is required", "mosaic-study run")},
    {"StudyCheckHelp", MOSAIC_STUDY_BINARY, {"check", "--help"}, 0, "Usage: mosaic-study check [OPTIONS]"},
    {"StudyCheckUnknownOption",
     MOSAIC_STUDY_BINARY,
     {"check", "study.toml", "--no-such-option"},
     2,
     notExpected("mosaic-study", "mosaic-study check")},
    {"StudyCheckMissingArgument",
     MOSAIC_STUDY_BINARY,
     {"check"},
     2,
     refusal("mosaic-study", "STUDY is required", "mosaic-study check")},

    {"ServeHelp", MOSAIC_SERVE_BINARY, {"--help"}, 0, "Usage: mosaic-serve [OPTIONS] SUBCOMMAND\n"},
    {"ServeHelpWord", MOSAIC_SERVE_BINARY, {"help"}, 0, "Usage: mosaic-serve [OPTIONS] SUBCOMMAND\n"},
    {"ServeHelpOfASubcommand", MOSAIC_SERVE_BINARY, {"help", "export"}, 0, "Usage: mosaic-serve export [OPTIONS] OUT"},
    {"ServeHelpOfAnUnknownSubcommand",
     MOSAIC_SERVE_BINARY,
     {"help", "bogus"},
     2,
     unknownSubcommand("mosaic-serve", "bogus", serveSubcommands)},
    {"ServeUnknownSubcommand",
     MOSAIC_SERVE_BINARY,
     {"bogus"},
     2,
     unknownSubcommand("mosaic-serve", "bogus", serveSubcommands)},
    {"ServeUnknownOption", MOSAIC_SERVE_BINARY, {"--no-such-option"}, 2, notExpected("mosaic-serve", "mosaic-serve")},
    {"ServeNoSubcommand",
     MOSAIC_SERVE_BINARY,
     {},
     2,
     refusal("mosaic-serve", "a subcommand is required: " + serveSubcommands, "mosaic-serve")},
    {"ServeRunHelp", MOSAIC_SERVE_BINARY, {"run", "--help"}, 0, "Usage: mosaic-serve run [OPTIONS]"},
    {"ServeRunUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"run", "study.toml", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve run")},
    {"ServeRunMissingArgument",
     MOSAIC_SERVE_BINARY,
     {"run"},
     2,
     refusal("mosaic-serve", "STUDY is required", "mosaic-serve run")},
    {"ServeCheckHelp", MOSAIC_SERVE_BINARY, {"check", "--help"}, 0, "Usage: mosaic-serve check [OPTIONS] STUDY"},
    {"ServeCheckUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"check", "study.toml", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve check")},
    {"ServeCheckMissingArgument",
     MOSAIC_SERVE_BINARY,
     {"check"},
     2,
     refusal("mosaic-serve", "STUDY is required", "mosaic-serve check")},
    {"ServeExportHelp", MOSAIC_SERVE_BINARY, {"export", "--help"}, 0, "Usage: mosaic-serve export [OPTIONS]"},
    {"ServeExportUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"export", "--database", "sqlite:x", "out", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve export")},
    {"ServeExportMissingArgument",
     MOSAIC_SERVE_BINARY,
     {"export", "out"},
     2,
     refusal("mosaic-serve", "--database is required", "mosaic-serve export")},
    {"ServeAdminTokenHelp",
     MOSAIC_SERVE_BINARY,
     {"admin-token", "--help"},
     0,
     "Usage: mosaic-serve admin-token [OPTIONS]"},
    {"ServeAdminTokenUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"admin-token", "--database", "sqlite:x", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve admin-token")},
    {"ServeAdminTokenMissingArgument",
     MOSAIC_SERVE_BINARY,
     {"admin-token"},
     2,
     refusal("mosaic-serve", "--database is required", "mosaic-serve admin-token")},
    {"ServeParticipantsHelp",
     MOSAIC_SERVE_BINARY,
     {"participants", "--help"},
     0,
     "Usage: mosaic-serve participants [OPTIONS]"},
    {"ServeParticipantsUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"participants", "--database", "sqlite:x", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve participants")},
    {"ServeExcludeHelp",
     MOSAIC_SERVE_BINARY,
     {"exclude", "--help"},
     0,
     "Usage: mosaic-serve exclude [OPTIONS] PARTICIPANT"},
    {"ServeExcludeUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"exclude", "--database", "sqlite:x", "P01", "--reason", "r", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve exclude")},
    {"ServeRestoreHelp",
     MOSAIC_SERVE_BINARY,
     {"restore", "--help"},
     0,
     "Usage: mosaic-serve restore [OPTIONS] PARTICIPANT"},
    {"ServeRestoreUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"restore", "--database", "sqlite:x", "P01", "--reason", "r", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve restore")},
    {"ServeDeleteHelp",
     MOSAIC_SERVE_BINARY,
     {"delete", "--help"},
     0,
     "Usage: mosaic-serve delete [OPTIONS] PARTICIPANT"},
    {"ServeDeleteUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"delete", "--database", "sqlite:x", "P01", "--reason", "r", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve delete")},
    {"ServePauseHelp", MOSAIC_SERVE_BINARY, {"pause", "--help"}, 0, "Usage: mosaic-serve pause [OPTIONS]"},
    {"ServePauseUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"pause", "--database", "sqlite:x", "--message", "m", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve pause")},
    {"ServeCloseHelp", MOSAIC_SERVE_BINARY, {"close", "--help"}, 0, "Usage: mosaic-serve close [OPTIONS]"},
    {"ServeCloseUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"close", "--database", "sqlite:x", "--message", "m", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve close")},
    {"ServeOpenHelp", MOSAIC_SERVE_BINARY, {"open", "--help"}, 0, "Usage: mosaic-serve open [OPTIONS]"},
    {"ServeOpenUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"open", "--database", "sqlite:x", "--no-such-option"},
     2,
     notExpected("mosaic-serve", "mosaic-serve open")},
    {"ServeParticipantsMissingArgument",
     MOSAIC_SERVE_BINARY,
     {"participants"},
     2,
     refusal("mosaic-serve", "--database is required", "mosaic-serve participants")},
    {"ServeParticipantsAbandonedOutOfRange",
     MOSAIC_SERVE_BINARY,
     {"participants", "--database", "sqlite:x", "--abandoned-after-minutes", "0"},
     2,
     refusal("mosaic-serve", "--abandoned-after-minutes: Value 0 not in range 1 to 10080",
             "mosaic-serve participants")},
    {"ServeExcludeWithoutReason",
     MOSAIC_SERVE_BINARY,
     {"exclude", "--database", "sqlite:x", "P01"},
     2,
     refusal("mosaic-serve", "--reason is required", "mosaic-serve exclude")},
    {"ServeRestoreWithoutParticipant",
     MOSAIC_SERVE_BINARY,
     {"restore", "--database", "sqlite:x", "--reason", "r"},
     2,
     refusal("mosaic-serve", "PARTICIPANT is required", "mosaic-serve restore")},
    {"ServePauseWithoutMessage",
     MOSAIC_SERVE_BINARY,
     {"pause", "--database", "sqlite:x"},
     2,
     refusal("mosaic-serve", "--message is required", "mosaic-serve pause")},
    {"ServeOpenTakesNoMessage",
     MOSAIC_SERVE_BINARY,
     {"open", "--database", "sqlite:x", "--message", "hello"},
     2,
     refusal("mosaic-serve", "The following arguments were not expected: hello --message", "mosaic-serve open")},

    {"DemoSetHelp", GENERATE_DEMO_SET_BINARY, {"--help"}, 0, "generate-demo-set"},
    {"DemoSetUnknownOption",
     GENERATE_DEMO_SET_BINARY,
     {"--no-such-option", "SET"},
     2,
     "generate-demo-set: unknown option --no-such-option\nusage: generate-demo-set DIRECTORY\n"},
    {"DemoSetMissingArgument", GENERATE_DEMO_SET_BINARY, {}, 2, "usage: generate-demo-set DIRECTORY\n"},

    {"RecordingsHelp",
     GENERATE_RECORDINGS_BINARY,
     {"--help"},
     0,
     "Usage: generate-recordings [OPTIONS] DIR COUNT TICKS\n"},
    {"RecordingsUnknownOption",
     GENERATE_RECORDINGS_BINARY,
     {"--no-such-option", "REC", "1", "1"},
     2,
     notExpected("generate-recordings", "generate-recordings")},
    {"RecordingsMissingArgument",
     GENERATE_RECORDINGS_BINARY,
     {"REC", "1"},
     2,
     refusal("generate-recordings", "TICKS is required", "generate-recordings")},

    {"LoadClientHelp", LOAD_CLIENT_BINARY, {"--help"}, 0, "Usage: serve_load_client [OPTIONS]\n"},
    {"LoadClientHelpWord",
     LOAD_CLIENT_BINARY,
     {"help"},
     2,
     notExpected("serve_load_client", "serve_load_client", "help")},
    {"LoadClientUnknownOption",
     LOAD_CLIENT_BINARY,
     {"--no-such-option"},
     2,
     notExpected("serve_load_client", "serve_load_client")},
    {"LoadClientMissingArgument",
     LOAD_CLIENT_BINARY,
     {"--server", "http://127.0.0.1:1"},
     2,
     refusal("serve_load_client", "--recordings is required", "serve_load_client")},
    // What stops a run is one line too, with status 1.
    {"LoadClientNoRecordings",
     LOAD_CLIENT_BINARY,
     {"--server", "http://127.0.0.1:1", "--recordings", "."},
     1,
     "serve_load_client: no .TRJ recordings in .\n"},
    {"ServeBenchmarkHelp", SERVE_BENCHMARK_BINARY, {"--help"}, 0, "Usage: serve_benchmark [OPTIONS]\n"},
    {"ServeBenchmarkHelpWord",
     SERVE_BENCHMARK_BINARY,
     {"help"},
     2,
     notExpected("serve_benchmark", "serve_benchmark", "help")},
    {"ServeBenchmarkUnknownOption",
     SERVE_BENCHMARK_BINARY,
     {"--no-such-option"},
     2,
     notExpected("serve_benchmark", "serve_benchmark")},
    {"ServeBenchmarkMissingArgument",
     SERVE_BENCHMARK_BINARY,
     {"--clients"},
     2,
     refusal("serve_benchmark", "--clients: 1 required INT:INT in [1 - 2147483647] missing", "serve_benchmark")},
    {"VideoQualityHelp", VIDEO_QUALITY_BINARY, {"--help"}, 0, "Usage: video-quality [OPTIONS] EXACT LOSSY\n"},
    {"VideoQualityUnknownOption",
     VIDEO_QUALITY_BINARY,
     {"a.mp4", "b.mp4", "--no-such-option"},
     2,
     notExpected("video-quality", "video-quality")},
    {"VideoQualityNoVideo", VIDEO_QUALITY_BINARY, {"a.mp4", "b.mp4"}, 1, "video-quality: a.mp4: cannot be opened\n"},
    {"VideoQualityMissingArgument",
     VIDEO_QUALITY_BINARY,
     {"a.mp4"},
     2,
     refusal("video-quality", "LOSSY is required", "video-quality")},
};

// Empty, as the fixture is there only to hand each case to TEST_P through GetParam.
class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersOnTheRightStreamAndWritesNothing) {
    const CommandLineCase& c = GetParam();
    TempDir directory;
    const RunResult result = testing_support::runProgram(c.program, directory.path(), c.arguments, {});
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    if (c.status == 0) {
        EXPECT_NE(result.out.find(c.text), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
    } else if (c.status == 1 || c.status == 2) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.text);
    } else {
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        written.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(written, std::vector<std::string>{});
}

// The lambda replaces GoogleTest's default numbering with the case's name, so a single case can be
// picked with a filter such as *ToolHelp.
INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(cases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The subcommands that a program's --help lists, by name.
std::set<std::string> listedSubcommands(const char* program) {
    TempDir directory;
    // The help goes to standard output, and it is read from there line by line.
    std::istringstream help(testing_support::runProgram(program, directory.path(), {"--help"}, {}).out);
    std::set<std::string> names;
    // True from the heading until the first line that is not indented by two spaces, a blank one
    // included. Indented lines in other sections, such as the options, are therefore not taken for
    // subcommands.
    bool inList = false;
    for (std::string line; std::getline(help, line);) {
        if (line == "Subcommands:") {
            inList = true;
        } else if (inList && line.rfind("  ", 0) == 0) {
            // A name starts in the third column. A line indented further continues the description
            // above it and adds no name.
            if (line[2] != ' ') {
                // The name runs to the next space: in "  pack   text" that space is at 6, so 6 - 2
                // = 4 characters are taken. With no space after the name, find gives npos and the
                // huge count takes the rest of the line.
                names.insert(line.substr(2, line.find(' ', 2) - 2));
            }
        } else {
            inList = false;
        }
    }
    return names;
}

bool hasCase(const char* program, const std::string& subcommand, const std::string& argument) {
    for (const CommandLineCase& c : cases) {
        if (std::string(c.program) == program && !c.arguments.empty() && c.arguments[0] == subcommand &&
            std::find(c.arguments.begin(), c.arguments.end(), argument) != c.arguments.end()) {
            return true;
        }
    }
    return false;
}

TEST(CommandLineCases, CoverEverySubcommandTheHelpLists) {
    for (const char* program : {MOSAIC_TOOL_BINARY, MOSAIC_STUDY_BINARY, MOSAIC_SERVE_BINARY}) {
        SCOPED_TRACE(program);
        const std::set<std::string> listed = listedSubcommands(program);
        EXPECT_FALSE(listed.empty());
        for (const std::string& subcommand : listed) {
            EXPECT_TRUE(hasCase(program, subcommand, "--help")) << subcommand;
            EXPECT_TRUE(hasCase(program, subcommand, "--no-such-option")) << subcommand;
        }
    }
}

}  // namespace
