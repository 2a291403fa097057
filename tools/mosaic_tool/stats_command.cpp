// stats: the summary figures of each recording, as text or one CSV row each,
// or summed up per group of recordings.
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "analysis/group_summary.h"
#include "analysis/join_columns.h"
#include "analysis/parallel.h"
#include "analysis/statistics.h"
#include "analysis/time_bins.h"
#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "mosaic_tool/recording_options.h"
#include "mosaic_tool/subcommand.h"

namespace tool {
namespace {

using namespace analysis;

struct StatsOptions {
    RecordingInputs inputs;
    bool csv = false;
    std::vector<std::string> by;  // as --by gives it
    bool perParticipant = false;
    std::optional<std::string> bins;
    std::optional<std::filesystem::path> output;
};

// The figures of a whole recording, or of one of its time bins.
struct Part {
    std::optional<std::size_t> bin;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    Statistics figures;
};

struct Result {
    std::vector<Problem> problems;
    bool usable = false;
    std::vector<Part> parts;
    std::vector<Json> joined;
};

// A part of a recording in a group, with the recording it is from.
struct Member {
    const Result* result;
    const Part* part;
};

void printText(std::FILE* out, const std::string& file, const Statistics& figures) {
    std::fprintf(out, "%s\n  records %ld, recorded %.2f s, path %.1f mosaic pixels\n", file.c_str(), figures.records,
                 figures.recordedSeconds, figures.pathLength);
    if (figures.secondsBeforeFirstRecord > 0) {
        std::fprintf(out, "  %.2f s before the first record, in no known view\n", figures.secondsBeforeFirstRecord);
    }
    std::fprintf(out, "  mean magnification %.3f, %.1f %% of the mosaic seen\n", figures.meanMagnification,
                 100.0 * figures.coverage);
    std::fprintf(out, "  seconds at zoom level:");
    for (int level = 0; level < zoomLevels; ++level) {
        const double seconds = figures.secondsAtZoom[static_cast<std::size_t>(level)];
        if (seconds > 0) std::fprintf(out, " %d: %.2f", level, seconds);
    }
    std::fprintf(out, "\n  share of time on tile 1 %.1f %%, 2 %.1f %%, 3 %.1f %%, 4 %.1f %%\n",
                 100.0 * figures.tileShare[0], 100.0 * figures.tileShare[1], 100.0 * figures.tileShare[2],
                 100.0 * figures.tileShare[3]);
    std::fprintf(out, "  zoom changes %ld, reversals %ld, still views %ld\n", figures.zoomChanges,
                 figures.zoomReversals, figures.stillViews);
    if (!std::isnan(figures.panSpeedMean)) {
        std::fprintf(out, "  pan speed mean %.1f, median %.1f mosaic pixels/s\n", figures.panSpeedMean,
                     figures.panSpeedMedian);
    }
}

// Being noreturn, this lets groupColumns use the looked-up place straight after the call without a
// further branch.
[[noreturn]] void refuseGroupColumn(const std::string& name, const JoinColumns& join) {
    std::string known;
    for (const std::string& column : join.names()) known.append(known.empty() ? "" : ", ").append(column);
    throw InputError("--by " + name + ": no such column; expected one of " + known);
}

// The columns --by names, in their order: "a,b" and "--by a --by b" alike.
std::vector<std::size_t> groupColumns(const std::vector<std::string>& by, const JoinColumns& join) {
    std::vector<std::size_t> places;
    for (const std::string& given : by) {
        std::istringstream list(given);
        // Splitting "a,b" gives two names. "a,,b" also gives an empty one, which is looked up like
        // the others, while "a," gives just "a". A repeated name is kept and yields its column
        // twice.
        for (std::string name; std::getline(list, name, ',');) {
            const auto place = join.find(name);
            if (!place) refuseGroupColumn(name, join);
            places.push_back(*place);
        }
    }
    return places;
}

Json figureOrNull(double value) { return std::isnan(value) ? Json(nullptr) : Json(value); }
Json optionalOrNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

std::vector<std::string> groupHeader(const JoinColumns& join, const std::vector<std::size_t>& places, bool binned,
                                     std::vector<std::string> counts, const std::vector<std::string>& figures) {
    std::vector<std::string> header;
    header.reserve(places.size() + 1 + counts.size() + measureNames().size() * figures.size());
    for (const std::size_t place : places) header.push_back(join.names()[place]);
    if (binned) header.emplace_back("bin");
    header.insert(header.end(), counts.begin(), counts.end());
    for (const std::string& measure : measureNames()) {
        for (const std::string& figure : figures) header.push_back(measure + figure);
    }
    return header;
}

// The parts of the usable results by the values of the columns, and by
// their bin where there are bins, in that order.
std::map<std::vector<Json>, std::vector<Member>> groupsOf(const std::vector<Result>& results,
                                                          const std::vector<std::size_t>& places) {
    std::map<std::vector<Json>, std::vector<Member>> groups;
    for (const Result& result : results) {
        if (!result.usable) continue;
        for (const Part& part : result.parts) {
            std::vector<Json> key;
            key.reserve(places.size() + 1);
            for (const std::size_t place : places) key.push_back(result.joined[place]);
            if (part.bin) key.emplace_back(*part.bin);
            groups[key].push_back({&result, &part});
        }
    }
    return groups;
}

// One row per group of the columns, in the order of their values: the
// values, the count, then each measure's sum, mean and standard deviation.
void writeGroups(SafeFile& output, const std::vector<Result>& results, const JoinColumns& join,
                 const std::vector<std::size_t>& places, bool binned) {
    const Table table(groupHeader(join, places, binned, {"n"}, {"_sum", "_mean", "_sd"}));
    output.write(table.csvHeader());
    for (const auto& [key, members] : groupsOf(results, places)) {
        std::vector<std::vector<double>> rows;
        for (const Member& member : members) rows.push_back(measureValues(member.part->figures));
        std::vector<Json> row = key;
        row.emplace_back(rows.size());
        for (const MeasureSummary& summary : summarise(rows)) {
            row.push_back(summary.count > 0 ? Json(summary.sum) : Json(nullptr));
            row.push_back(optionalOrNull(summary.mean));
            row.push_back(optionalOrNull(summary.standardDeviation));
        }
        output.write(table.csvRecord(row));
    }
}

// The measures of each participant's parts in the group, in the order of
// the participants.
std::vector<std::vector<std::vector<double>>> rowsByParticipant(const std::vector<Member>& members,
                                                                std::size_t participant,
                                                                const std::vector<std::filesystem::path>& files,
                                                                const std::vector<Result>& results) {
    std::map<Json, std::vector<std::vector<double>>> byParticipant;
    for (const Member& member : members) {
        const Json& who = member.result->joined[participant];
        if (who.is_null()) {
            const auto index = static_cast<std::size_t>(member.result - results.data());
            throw InputError("--per-participant: " + files[index].string() +
                             " names no participant (it has no sidecar that gives one)");
        }
        byParticipant[who].push_back(measureValues(member.part->figures));
    }
    std::vector<std::vector<std::vector<double>>> rows;
    rows.reserve(byParticipant.size());
    for (auto& [who, own] : byParticipant) rows.push_back(std::move(own));
    return rows;
}

// One row per group: the participants, the recordings, then for each
// measure the mean, standard deviation and standard error across the
// participants' own means.
void writeParticipantGroups(SafeFile& output, const std::vector<Result>& results, const JoinColumns& join,
                            const std::vector<std::size_t>& places, bool binned,
                            const std::vector<std::filesystem::path>& files) {
    const std::size_t participant = join.find("participant").value();
    const Table table(groupHeader(join, places, binned, {"participants", "n"}, {"_mean", "_sd", "_se"}));
    output.write(table.csvHeader());
    for (const auto& [key, members] : groupsOf(results, places)) {
        const auto rows = rowsByParticipant(members, participant, files, results);
        std::vector<Json> row = key;
        row.emplace_back(rows.size());
        row.emplace_back(members.size());
        for (const MeasureSummary& summary : summariseParticipants(rows)) {
            row.push_back(optionalOrNull(summary.mean));
            row.push_back(optionalOrNull(summary.standardDeviation));
            row.push_back(optionalOrNull(standardError(summary)));
        }
        output.write(table.csvRecord(row));
    }
}

// The whole recording, or each of its bins.
std::vector<Part> partsOf(const Recording& recording, const std::optional<BinRule>& rule) {
    if (!rule) return {{std::nullopt, 0.0, recording.recordedSeconds(), statisticsOf(recording)}};
    std::vector<Part> parts;
    const std::vector<TimeBin> bins = timeBins(recording, *rule);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        Statistics figures = statisticsOf(bins[k].part);
        // A bin wholly before the first record: all its time in no known view.
        if (bins[k].part.steps.empty()) {
            figures.recordedSeconds = figures.secondsBeforeFirstRecord = bins[k].endSeconds() - bins[k].startSeconds();
        }
        parts.push_back({k, bins[k].startSeconds(), bins[k].endSeconds(), figures});
    }
    return parts;
}

// One CSV row per file, or per file and bin.
void writeRows(SafeFile& output, const std::vector<Result>& results, const std::vector<std::filesystem::path>& files,
               const JoinColumns& join, bool binned) {
    std::vector<std::string> header{"file"};
    if (binned) header.insert(header.end(), binColumns().begin(), binColumns().end());
    header.insert(header.end(), measureNames().begin(), measureNames().end());
    header.insert(header.end(), join.names().begin(), join.names().end());
    const Table table(header);
    output.write(table.csvHeader());
    for (std::size_t index = 0; index < results.size(); ++index) {
        const Result& result = results[index];
        if (!result.usable) continue;
        for (const Part& part : result.parts) {
            std::vector<Json> row{files[index].string()};
            if (part.bin) row.insert(row.end(), {*part.bin, part.startSeconds, part.endSeconds});
            for (const double value : measureValues(part.figures)) row.push_back(figureOrNull(value));
            row.insert(row.end(), result.joined.begin(), result.joined.end());
            output.write(table.csvRecord(row));
        }
    }
}

int runStats(const StatsOptions& options) {
    bool problems = false;
    const std::optional<BinRule> rule = binRuleOf(options.bins);
    const Selection selection = selectInputs(options.inputs, problems);
    const std::vector<std::filesystem::path> files = selection.files();
    if (options.output) refuseOutputOverInputs(*options.output, recordingInputs(files));
    std::vector<std::string> taken = measureNames();
    if (rule) taken.insert(taken.begin(), binColumns().begin(), binColumns().end());
    taken.insert(taken.begin(), "file");
    const JoinColumns join(selection.sidecars(), taken);
    const std::vector<std::size_t> places = groupColumns(options.by, join);
    std::vector<Result> results(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t) {
            Recording recording = loadRecording(files[index], options.inputs.geometry, options.inputs.maxFileSize);
            results[index].problems = std::move(recording.problems);
            results[index].usable = recording.usable;
            results[index].joined = join.valuesOf(recording);
            if (recording.usable) results[index].parts = partsOf(recording, rule);
        },
        "stats");

    SafeFile output(options.output.value_or(standardOutputName));
    for (const Result& result : results) problems = reportProblems(result.problems) || problems;
    const bool binned = rule.has_value();
    if (options.perParticipant) {
        writeParticipantGroups(output, results, join, places, binned, files);
    } else if (!places.empty()) {
        writeGroups(output, results, join, places, binned);
    } else if (options.csv || binned) {
        writeRows(output, results, files, join, binned);
    } else {
        for (std::size_t index = 0; index < results.size(); ++index) {
            if (results[index].usable)
                printText(output.stream(), files[index].string(), results[index].parts[0].figures);
        }
    }
    output.commit();
    return problems ? inputProblemsStatus : 0;
}

}  // namespace

CommandRun addStatsCommand(CLI::App& program) {
    auto options = std::make_shared<StatsOptions>();
    CLI::App* command = program.add_subcommand(
        "stats", std::string("Duration, path length, time per zoom level, magnification, coverage and time per "
                             "tile of each trajectory file, with the trial's participant, condition and outcome "
                             "from its sidecar. ") +
                     geometryHelp);
    addRecordingInputs(command, options->inputs);
    command->add_flag("--csv", options->csv, "one CSV row per file");
    command->add_option("--by", options->by,
                        "sum, mean, standard deviation and count of each figure per group, as CSV: participant, "
                        "data_set, position, block, group, participant_NAME, a condition variable or another join "
                        "column; several as A,B or --by A --by B");
    command->add_flag("--per-participant", options->perParticipant,
                      "with or without --by: each participant's mean of each figure first, then per group the mean, "
                      "standard deviation and standard error across the participants, and their number");
    addBinsOption(command, options->bins, "the figures, as CSV (with --by per group and bin),");
    command->add_option("-o,--output", options->output, "file to write (default standard output)");
    return [options] { return runStats(*options); };
}

}  // namespace tool
