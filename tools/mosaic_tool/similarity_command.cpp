// similarity: every pair of recordings of one data set compared, by the
// order of the areas their window centres visited and by where the centres
// were at the same share of each recording's time.
#include <string>

#include "analysis/join_columns.h"
#include "analysis/parallel.h"
#include "analysis/path_similarity.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/area_options.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

// mousetrap's time normalisation: 101 points, every hundredth of the time.
constexpr int defaultPoints = 101;

struct SimilarityOptions {
    RecordingInputs inputs;
    std::optional<std::filesystem::path> aois;
    std::optional<std::filesystem::path> output;  // standard output when unset
    int points = defaultPoints;
};

// What a pair needs of one recording.
struct Path {
    std::vector<Problem> problems;
    bool usable = false;
    std::string dataSet;
    std::optional<std::vector<std::size_t>> areas;  // with --aois
    std::vector<Point> centres;
    std::vector<Json> joined;
};

const std::vector<std::string> pairColumns{"file_a",       "file_b",       "data_set",     "aoi_edit_distance",
                                           "aoi_distance", "aoi_length_a", "aoi_length_b", "position_distance"};

// The pair's columns, then the join columns of each recording, a_ and b_.
Table tableOf(const JoinColumns& join) {
    std::vector<std::string> names = pairColumns;
    for (const char* side : {"a_", "b_"}) {
        for (const std::string& name : join.names()) names.push_back(side + name);
    }
    return Table(names);
}

Path pathOf(const SimilarityOptions& options, const std::filesystem::path& file,
            const std::optional<AreaFile>& areaFile, const JoinColumns& join) {
    Recording recording = loadRecording(file, options.inputs.geometry, options.inputs.maxFileSize);
    Path path;
    path.joined = join.valuesOf(recording);
    path.dataSet = dataSetNameOf(recording).value_or("");
    path.usable = recording.usable;
    if (recording.usable && areaFile) {
        const std::vector<Area>* areas = areasOfRecording(*areaFile, recording, recording.problems);
        path.usable = areas != nullptr;
        if (areas != nullptr) path.areas = areaString(recording, *areas);
    }
    if (path.usable) path.centres = timeNormalisedCentres(recording, options.points);
    path.problems = std::move(recording.problems);
    return path;
}

// The rows of recording `first` with every later one of its data set.
std::string rowsFrom(std::size_t first, const std::vector<Path>& paths, const std::vector<std::filesystem::path>& files,
                     const Table& table) {
    std::string text;
    const Path& a = paths[first];
    if (!a.usable) return text;
    for (std::size_t second = first + 1; second < paths.size(); ++second) {
        const Path& b = paths[second];
        if (!b.usable || b.dataSet != a.dataSet) continue;
        std::vector<Json> row{files[first].string(), files[second].string(), a.dataSet};
        if (a.areas && b.areas) {
            row.insert(row.end(), {editDistance(*a.areas, *b.areas), normalisedEditDistance(*a.areas, *b.areas),
                                   a.areas->size(), b.areas->size()});
        } else {
            row.insert(row.end(), {nullptr, nullptr, nullptr, nullptr});
        }
        row.emplace_back(meanPointDistance(a.centres, b.centres));
        row.insert(row.end(), a.joined.begin(), a.joined.end());
        row.insert(row.end(), b.joined.begin(), b.joined.end());
        text += table.csvRecord(row);
    }
    return text;
}

int runSimilarity(const SimilarityOptions& options) {
    bool problems = false;
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    if (options.output) refuseOutputOverInputs(*options.output, inputsWithAreas(files, options.aois));
    const std::optional<AreaFile> areaFile = readAreasIfGiven(options.aois, options.inputs.maxFileSize);
    const JoinColumns join(selection.sidecars(), {"data_set"});
    const Table table = tableOf(join);
    std::vector<Path> paths(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t) { paths[index] = pathOf(options, files[index], areaFile, join); },
        "similarity: read");
    for (const Path& path : paths) problems = reportProblems(path.problems) || problems;

    SafeFile output(options.output.value_or(standardOutputName));
    output.write(table.csvHeader());
    std::vector<std::string> rows(files.size());
    forEachInOrder(
        files.size(), [&](std::size_t index) { rows[index] = rowsFrom(index, paths, files, table); },
        [&](std::size_t index) { output.write(std::exchange(rows[index], {})); }, "similarity: compare");
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addSimilarityCommand(CLI::App& program) {
    auto options = std::make_shared<SimilarityOptions>();
    CLI::App* command = program.add_subcommand(
        "similarity",
        std::string("How alike the paths of every pair of recordings of one data set are, as CSV: the edit distance "
                    "of the sequences of areas their window centres visited, and the mean distance of the centres "
                    "at the same share of each recording's time. ") +
            geometryHelp);
    addRecordingInputs(command, options->inputs);
    addAreasOption(command, options->aois, "whose visits give each recording's sequence of areas");
    command
        ->add_option("--points", options->points,
                     "the times at which the centres are compared, equally spaced from each recording's first "
                     "view to its last record")
        ->check(CLI::Range(2, 100000))
        ->capture_default_str();
    command->add_option("-o,--output", options->output, "file to write (default standard output)");
    return [options] { return runSimilarity(*options); };
}

}  // namespace tool
