// Every program's command line: help on standard output with status 0, a
// refusal on standard error with its status, and in either case nothing
// written in the working directory. The viewer has no help: any command line
// short of four tile names gets its usage line as a refusal (status -1, 255
// to the host), and, as no run began, no "r" either: the controlling program
// sees no status at all.
#include <gtest/gtest.h>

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
    // Part of standard output when the status is 0, else of standard error.
    const char* text;
};

void PrintTo(const CommandLineCase& testCase, std::ostream* out) { *out << testCase.name; }

const char* const viewerUsage = "usage: mosaic TILE1 TILE2 TILE3 TILE4 [options]";
const char* const unexpectedOption = "not expected: --no-such-option";

const CommandLineCase cases[] = {
    {"ViewerHelp", MOSAIC_BINARY, {"--help"}, 255, viewerUsage},
    {"ViewerUnknownOption", MOSAIC_BINARY, {"--no-such-option"}, 255, viewerUsage},

    {"ToolHelp", MOSAIC_TOOL_BINARY, {"--help"}, 0, "Subcommands:"},
    {"ToolUnknownOption", MOSAIC_TOOL_BINARY, {"--no-such-option"}, 106, "A subcommand is required"},
    {"PackHelp", MOSAIC_TOOL_BINARY, {"pack", "--help"}, 0, "mosaic-tool pack [OPTIONS]"},
    {"PackUnknownOption", MOSAIC_TOOL_BINARY, {"pack", "in.png", "SET", "--no-such-option"}, 109, unexpectedOption},
    {"CheckHelp", MOSAIC_TOOL_BINARY, {"check", "--help"}, 0, "mosaic-tool check [OPTIONS]"},
    {"CheckUnknownOption", MOSAIC_TOOL_BINARY, {"check", "--no-such-option"}, 109, unexpectedOption},
    {"ShowHelp", MOSAIC_TOOL_BINARY, {"show", "--help"}, 0, "mosaic-tool show [OPTIONS]"},
    {"ShowUnknownOption", MOSAIC_TOOL_BINARY, {"show", "SET", "out.png", "--no-such-option"}, 109, unexpectedOption},
    {"ManifestHelp", MOSAIC_TOOL_BINARY, {"manifest", "--help"}, 0, "mosaic-tool manifest [OPTIONS]"},
    {"ManifestUnknownOption", MOSAIC_TOOL_BINARY, {"manifest", "--no-such-option"}, 109, unexpectedOption},
    {"ExportHelp", MOSAIC_TOOL_BINARY, {"export", "--help"}, 0, "mosaic-tool export [OPTIONS]"},
    {"ExportUnknownOption", MOSAIC_TOOL_BINARY, {"export", "/dev/null", "--no-such-option"}, 109, unexpectedOption},
    {"ExportMinDwellNotANumber",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--min-dwell", "nan"},
     105,
     "--min-dwell: nan is not a number above 0"},
    {"ExportDispersionInfinite",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--dispersion", "inf"},
     105,
     "--dispersion: inf is not a number of at least 0"},
    {"ExportDispersionNegative",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--dispersion", "-1"},
     105,
     "--dispersion: -1 is not a number of at least 0"},
    {"ExportZoomToleranceBeyondTheLevels",
     MOSAIC_TOOL_BINARY,
     {"export", "/dev/null", "--events", "--zoom-tolerance", "26"},
     105,
     "--zoom-tolerance"},
    {"StatsHelp", MOSAIC_TOOL_BINARY, {"stats", "--help"}, 0, "mosaic-tool stats [OPTIONS]"},
    {"StatsUnknownOption", MOSAIC_TOOL_BINARY, {"stats", "/dev/null", "--no-such-option"}, 109, unexpectedOption},
    {"StatsBinsShorterThanATick",
     MOSAIC_TOOL_BINARY,
     {"stats", "/dev/null", "--bins", "0.01s"},
     1,
     "--bins 0.01s: shorter than one tick"},
    {"StatsBinsInPartsOfAFraction",
     MOSAIC_TOOL_BINARY,
     {"stats", "/dev/null", "--bins", "2.5"},
     1,
     "the parts a whole number from 1 to 1000"},
    {"SimilarityHelp", MOSAIC_TOOL_BINARY, {"similarity", "--help"}, 0, "mosaic-tool similarity [OPTIONS]"},
    {"SimilarityUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"similarity", "/dev/null", "--no-such-option"},
     109,
     unexpectedOption},
    {"AoiBinsNotANumber",
     MOSAIC_TOOL_BINARY,
     {"aoi", "/dev/null", "--aois", "areas.toml", "--bins", "nans"},
     1,
     "--bins nans: expected SECONDSs"},
    {"HeatmapHelp", MOSAIC_TOOL_BINARY, {"heatmap", "--help"}, 0, "mosaic-tool heatmap [OPTIONS]"},
    {"HeatmapUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"heatmap", "/dev/null", "-o", "heat.png", "--no-such-option"},
     109,
     unexpectedOption},
    {"PathHelp", MOSAIC_TOOL_BINARY, {"path", "--help"}, 0, "mosaic-tool path [OPTIONS]"},
    {"PathUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"path", "/dev/null", "-o", "path.png", "--no-such-option"},
     109,
     unexpectedOption},
    {"AoiHelp", MOSAIC_TOOL_BINARY, {"aoi", "--help"}, 0, "mosaic-tool aoi [OPTIONS]"},
    {"AoiUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"aoi", "/dev/null", "--aois", "areas.toml", "--no-such-option"},
     109,
     unexpectedOption},
    {"RenderHelp", MOSAIC_TOOL_BINARY, {"render", "--help"}, 0, "mosaic-tool render [OPTIONS]"},
    {"RenderUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"render", "/dev/null", "-o", "replay.mp4", "--no-such-option"},
     109,
     unexpectedOption},
    {"CompareHelp", MOSAIC_TOOL_BINARY, {"compare", "--help"}, 0, "mosaic-tool compare [OPTIONS]"},
    {"CompareUnknownOption",
     MOSAIC_TOOL_BINARY,
     {"compare", "a.png", "b.png", "--no-such-option"},
     109,
     unexpectedOption},

    {"StudyHelp", MOSAIC_STUDY_BINARY, {"--help"}, 0, "Subcommands:"},
    {"StudyUnknownOption", MOSAIC_STUDY_BINARY, {"--no-such-option"}, 106, "A subcommand is required"},
    {"StudyRunHelp", MOSAIC_STUDY_BINARY, {"run", "--help"}, 0, "mosaic-study run [OPTIONS]"},
    {"StudyRunUnknownOption",
     MOSAIC_STUDY_BINARY,
     {"run", "study.toml", "--participant", "P01", "--no-such-option"},
     109,
     unexpectedOption},
    {"StudyCheckHelp", MOSAIC_STUDY_BINARY, {"check", "--help"}, 0, "mosaic-study check [OPTIONS]"},
    {"StudyCheckUnknownOption",
     MOSAIC_STUDY_BINARY,
     {"check", "study.toml", "--no-such-option"},
     109,
     unexpectedOption},

    {"ServeHelp", MOSAIC_SERVE_BINARY, {"--help"}, 0, "Subcommands:"},
    {"ServeUnknownOption", MOSAIC_SERVE_BINARY, {"--no-such-option"}, 106, "A subcommand is required"},
    {"ServeRunHelp", MOSAIC_SERVE_BINARY, {"run", "--help"}, 0, "mosaic-serve run [OPTIONS]"},
    {"ServeRunUnknownOption", MOSAIC_SERVE_BINARY, {"run", "study.toml", "--no-such-option"}, 109, unexpectedOption},
    {"ServeExportHelp", MOSAIC_SERVE_BINARY, {"export", "--help"}, 0, "mosaic-serve export [OPTIONS]"},
    {"ServeExportUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"export", "--database", "sqlite:x", "out", "--no-such-option"},
     109,
     unexpectedOption},
    {"ServeAdminTokenHelp", MOSAIC_SERVE_BINARY, {"admin-token", "--help"}, 0, "mosaic-serve admin-token [OPTIONS]"},
    {"ServeAdminTokenUnknownOption",
     MOSAIC_SERVE_BINARY,
     {"admin-token", "--database", "sqlite:x", "--no-such-option"},
     109,
     unexpectedOption},

    {"DemoSetHelp", GENERATE_DEMO_SET_BINARY, {"--help"}, 0, "generate-demo-set"},
    {"DemoSetUnknownOption", GENERATE_DEMO_SET_BINARY, {"--no-such-option", "SET"}, 2, "--no-such-option"},

    {"RecordingsHelp", GENERATE_RECORDINGS_BINARY, {"--help"}, 0, "usage: generate-recordings DIR COUNT TICKS"},
    {"RecordingsUnknownOption",
     GENERATE_RECORDINGS_BINARY,
     {"--no-such-option", "REC", "1", "1"},
     2,
     "unknown option --no-such-option"},

    {"LoadClientHelp", LOAD_CLIENT_BINARY, {"--help"}, 0, "usage: serve_load_client --server"},
    {"LoadClientUnknownOption", LOAD_CLIENT_BINARY, {"--no-such-option"}, 2, "unknown option --no-such-option"},
    {"ServeBenchmarkHelp", SERVE_BENCHMARK_BINARY, {"--help"}, 0, "usage: serve_benchmark"},
    {"ServeBenchmarkUnknownOption",
     SERVE_BENCHMARK_BINARY,
     {"--no-such-option", "1"},
     1,
     "unknown option --no-such-option"},
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersOnTheRightStreamAndWritesNothing) {
    const CommandLineCase& c = GetParam();
    TempDir directory;
    const RunResult result = testing_support::runProgram(c.program, directory.path(), c.arguments, {});
    EXPECT_EQ(result.exitCode, c.status) << result.err;
    if (c.status == 0) {
        EXPECT_NE(result.out.find(c.text), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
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

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(cases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The subcommands that a program's --help lists, by name.
std::set<std::string> listedSubcommands(const char* program) {
    TempDir directory;
    std::istringstream help(testing_support::runProgram(program, directory.path(), {"--help"}, {}).out);
    std::set<std::string> names;
    bool inList = false;
    for (std::string line; std::getline(help, line);) {
        if (line == "Subcommands:") {
            inList = true;
        } else if (inList && line.rfind("  ", 0) == 0) {
            if (line[2] != ' ') {
                names.insert(line.substr(2, line.find(' ', 2) - 2));
            }
        } else {
            inList = false;
        }
    }
    return names;
}

// The subcommands that the table's cases of a program name.
std::set<std::string> subcommandsWithCases(const char* program) {
    std::set<std::string> names;
    for (const CommandLineCase& c : cases) {
        if (std::string(c.program) == program && c.arguments[0][0] != '-') {
            names.insert(c.arguments[0]);
        }
    }
    return names;
}

TEST(CommandLineCases, CoverEverySubcommandTheHelpLists) {
    for (const char* program : {MOSAIC_TOOL_BINARY, MOSAIC_STUDY_BINARY}) {
        SCOPED_TRACE(program);
        const std::set<std::string> listed = listedSubcommands(program);
        EXPECT_FALSE(listed.empty());
        EXPECT_EQ(subcommandsWithCases(program), listed);
    }
}

}  // namespace
