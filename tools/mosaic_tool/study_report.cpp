#include "mosaic_tool/study_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "analysis/aoi_measures.h"
#include "analysis/aoi_outlines.h"
#include "analysis/group_summary.h"
#include "analysis/mosaic_pictures.h"
#include "analysis/parallel.h"
#include "analysis/statistics.h"
#include "common/html_text.h"
#include "common/safe_file.h"
#include "common/tool_error.h"
#include "mosaic_tool/area_options.h"
#include "study_model/participant_file.h"
#include "study_model/results_tree.h"
#include "study_model/sidecar.h"

namespace tool {
namespace {

using namespace analysis;

// A participant's folder: participant.json where kept, and every trial's
// sidecar, complete or not.
struct ParticipantEntry {
    std::string folder;
    std::optional<study::ParticipantFile> file;
    std::vector<study::TrialSidecar> trials;
};

// A recording taken into the figures.
struct Analysed {
    Recording recording;
    std::string participant;
    std::vector<std::string> condition;  // the data set, then each condition variable
    std::vector<double> figures;         // measureValues
    std::optional<AreaMeasures> areas;
    const std::vector<Area>* areaList = nullptr;
};

struct Condition {
    std::vector<std::string> key;
    std::vector<const Analysed*> members;
};

// A table of plain texts; escaped as it is written.
struct TextTable {
    std::string id;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

constexpr const char* styleSheet =
    "body{font-family:sans-serif;margin:2em;color:#222;max-width:90em}"
    "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
    "th,td{border:1px solid #bbb;padding:0.2em 0.5em;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    ".wide{overflow-x:auto}figure{display:inline-block;margin:0 1em 1em 0}"
    "figcaption{font-size:0.9em}img{max-width:100%;image-rendering:pixelated}pre{white-space:pre-wrap}";

std::string escaped(const std::string& text) { return htmlEscaped(text); }

std::string tableHtml(const TextTable& table) {
    std::string html = "<div class=\"wide\"><table id=\"" + escaped(table.id) + "\">\n<thead><tr>";
    for (const std::string& name : table.header) html += "<th>" + escaped(name) + "</th>";
    html += "</tr></thead>\n<tbody>\n";
    for (const std::vector<std::string>& row : table.rows) {
        html += "<tr>";
        for (const std::string& text : row) html += "<td>" + escaped(text) + "</td>";
        html += "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

std::string figureText(double value) {
    if (std::isnan(value)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// "mean ± SD (SE)", the figures across participants.
std::string summaryText(const MeasureSummary& summary) {
    if (!summary.mean) return "";
    std::string text = figureText(*summary.mean);
    if (summary.standardDeviation) text += " ± " + figureText(*summary.standardDeviation);
    if (const auto error = standardError(summary)) text += " (" + figureText(*error) + ")";
    return text;
}

// The participant's files, each as far as it can be read: a sidecar or
// participant.json that cannot is reported and left out of the counts.
ParticipantEntry readParticipant(const std::filesystem::path& folder, std::uint64_t maxFileSize,
                                 std::vector<Problem>& problems) {
    ParticipantEntry entry{folder.filename().string(), std::nullopt, {}};
    try {
        entry.file = study::readParticipantFile(folder);
    } catch (const InputError& error) {
        problems.push_back({folder / study::participantFileName, -1, std::string(error.what()) + "; left out"});
    }
    for (const std::filesystem::path& file : study::recordingFiles(folder, "json")) {
        try {
            entry.trials.push_back(study::readSidecar(file, maxFileSize).trial);
        } catch (const InputError& error) {
            problems.push_back({file, -1, std::string(error.what()) + "; left out of the trials counted"});
        }
    }
    return entry;
}

std::vector<ParticipantEntry> readParticipants(const std::filesystem::path& results, std::uint64_t maxFileSize,
                                               bool& problems) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(results, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error)) folders.push_back(entry.path());
    }
    if (error) throw InputError(results.string() + ": cannot be listed (" + error.message() + ")");
    std::sort(folders.begin(), folders.end());
    std::vector<ParticipantEntry> participants;
    std::vector<Problem> found;
    for (const std::filesystem::path& folder : folders) {
        ParticipantEntry entry = readParticipant(folder, maxFileSize, found);
        if (entry.file || !entry.trials.empty()) participants.push_back(std::move(entry));
    }
    problems = reportProblems(found) || problems;
    return participants;
}

// The condition variables the sidecars name, sorted.
std::vector<std::string> variableNames(const std::vector<ParticipantEntry>& participants) {
    std::set<std::string> names;
    for (const ParticipantEntry& participant : participants) {
        for (const study::TrialSidecar& trial : participant.trials) {
            for (const auto& [name, value] : trial.vars) names.insert(name);
        }
    }
    return {names.begin(), names.end()};
}

Analysed analyse(Recording recording, const std::vector<std::string>& variables,
                 const std::optional<AreaFile>& areaFile) {
    Analysed analysed;
    const study::FoundSidecar& sidecar = *recording.sidecar;
    analysed.participant = sidecar.given(sidecar.trial.participant).value_or("");
    analysed.condition.push_back(dataSetNameOf(recording).value_or(""));
    for (const std::string& name : variables) {
        const auto found = sidecar.trial.vars.find(name);
        analysed.condition.push_back(found == sidecar.trial.vars.end() ? "" : found->second);
    }
    analysed.figures = measureValues(statisticsOf(recording));
    if (areaFile) {
        std::string missing;
        analysed.areaList = areaFile->areasFor(dataSetNameOf(recording), missing);
        if (analysed.areaList) analysed.areas = measureAreas(recording, *analysed.areaList);
    }
    analysed.recording = std::move(recording);
    return analysed;
}

// The complete explore trials of the folder, read in parallel; those
// without a sidecar that names the participant are reported and left out.
std::vector<Analysed> analyseRecordings(const StudyReportInputs& options, const std::vector<std::string>& variables,
                                        const std::optional<AreaFile>& areaFile, bool& problems) {
    const std::vector<std::filesystem::path> files = selectInputs(options.inputs, problems).files();
    std::vector<std::optional<Analysed>> results(files.size());
    std::vector<std::vector<Problem>> found(files.size());
    forEachInParallel(
        files.size(),
        [&](std::size_t index, std::size_t) {
            Recording recording = loadRecording(files[index], options.inputs.geometry, options.inputs.maxFileSize);
            found[index] = std::move(recording.problems);
            if (!recording.usable) return;
            if (!recording.sidecar || !recording.sidecar->given(recording.sidecar->trial.participant)) {
                found[index].push_back({files[index], -1, "no sidecar names its participant; left out of the report"});
                return;
            }
            results[index] = analyse(std::move(recording), variables, areaFile);
        },
        "report");
    std::vector<Analysed> analysed;
    for (std::size_t index = 0; index < files.size(); ++index) {
        problems = reportProblems(found[index]) || problems;
        if (results[index]) analysed.push_back(std::move(*results[index]));
    }
    return analysed;
}

std::vector<Condition> conditionsOf(const std::vector<Analysed>& analysed) {
    std::map<std::vector<std::string>, std::vector<const Analysed*>> groups;
    for (const Analysed& recording : analysed) groups[recording.condition].push_back(&recording);
    std::vector<Condition> conditions;
    conditions.reserve(groups.size());
    for (auto& [key, members] : groups) conditions.push_back({key, std::move(members)});
    return conditions;
}

std::string conditionLabel(const std::vector<std::string>& columns, const std::vector<std::string>& key) {
    std::string label;
    for (std::size_t k = 0; k < key.size(); ++k) {
        label += (label.empty() ? "" : ", ") + columns[k] + " " + (key[k].empty() ? "(none)" : key[k]);
    }
    return label;
}

// A row of each member that has one, by participant, in the order of the participants:
// what summariseParticipants takes.
std::vector<std::vector<std::vector<double>>> byParticipant(
    const std::vector<const Analysed*>& members,
    const std::function<std::optional<std::vector<double>>(const Analysed&)>& rowOf) {
    std::map<std::string, std::vector<std::vector<double>>> rows;
    for (const Analysed* member : members) {
        if (auto row = rowOf(*member)) rows[member->participant].push_back(std::move(*row));
    }
    std::vector<std::vector<std::vector<double>>> ordered;
    for (auto& [participant, own] : rows) {
        if (!own.empty()) ordered.push_back(std::move(own));
    }
    return ordered;
}

std::set<std::string> participantsOf(const std::vector<const Analysed*>& members) {
    std::set<std::string> participants;
    for (const Analysed* member : members) participants.insert(member->participant);
    return participants;
}

bool isZoomMeasure(const std::string& name) { return name.starts_with("seconds_zoom_"); }

std::string designSection(const std::vector<ParticipantEntry>& participants,
                          const std::vector<std::string>& variables) {
    std::string html = "<h2>Design</h2>\n";
    const auto first = std::find_if(participants.begin(), participants.end(),
                                    [](const ParticipantEntry& entry) { return entry.file.has_value(); });
    if (first != participants.end()) {
        const study::StudyFingerprint& trials = first->file->fingerprint;
        std::set<std::string> keys;
        for (const study::TrialFingerprint& trial : trials) {
            for (const auto& [key, value] : trial) keys.insert(key);
        }
        TextTable table{"design", {"trial"}, {}};
        table.header.insert(table.header.end(), keys.begin(), keys.end());
        for (std::size_t k = 0; k < trials.size(); ++k) {
            std::vector<std::string> row{std::to_string(k + 1)};
            for (const std::string& key : keys) {
                const auto found = trials[k].find(key);
                row.push_back(found == trials[k].end() ? "" : found->second);
            }
            table.rows.push_back(std::move(row));
        }
        const auto differ = std::count_if(participants.begin(), participants.end(), [&](const ParticipantEntry& e) {
            return e.file && e.file->fingerprint != trials;
        });
        html += "<p>The trials as participant " + escaped(first->folder) + " began them";
        html += differ > 0 ? "; " + std::to_string(differ) + " participants began on other trials.</p>\n" : ".</p>\n";
        html += tableHtml(table);
    }
    std::map<std::string, std::set<std::string>> values;
    for (const ParticipantEntry& participant : participants) {
        for (const study::TrialSidecar& trial : participant.trials) {
            for (const auto& [name, value] : trial.vars) values[name].insert(value);
        }
    }
    TextTable table{"variables", {"condition variable", "values"}, {}};
    for (const std::string& name : variables) {
        std::string list;
        for (const std::string& value : values[name]) list += (list.empty() ? "" : ", ") + value;
        table.rows.push_back({name, list});
    }
    return html + tableHtml(table);
}

std::string participantsSection(const std::vector<ParticipantEntry>& participants,
                                const std::vector<Analysed>& analysed) {
    std::set<std::string> fields;
    for (const ParticipantEntry& participant : participants) {
        if (participant.file) {
            for (const auto& [name, answer] : participant.file->info) fields.insert(name);
        }
    }
    std::map<std::string, long> analysedOf;
    for (const Analysed& recording : analysed) ++analysedOf[recording.participant];
    TextTable table{"participants", {"participant", "group", "arrival"}, {}};
    table.header.insert(table.header.end(), fields.begin(), fields.end());
    table.header.insert(table.header.end(), {"trials kept", "complete", "recordings analysed"});
    std::map<std::string, long> reasons;
    for (const ParticipantEntry& participant : participants) {
        std::vector<std::string> row{participant.folder};
        const auto& file = participant.file;
        row.push_back(file && file->group ? *file->group : "");
        row.push_back(file ? std::to_string(file->arrival + 1) : "");
        for (const std::string& field : fields) {
            const auto found = file ? file->info.find(field) : study::ParticipantAnswers::const_iterator{};
            row.push_back(file && found != file->info.end() ? found->second.text() : "");
        }
        long complete = 0;
        for (const study::TrialSidecar& trial : participant.trials) {
            complete += trial.complete ? 1 : 0;
            ++reasons[trial.endReason ? study::endReasonName(*trial.endReason) : "under way"];
        }
        row.insert(row.end(), {std::to_string(participant.trials.size()), std::to_string(complete),
                               std::to_string(analysedOf[participant.folder])});
        table.rows.push_back(std::move(row));
    }
    TextTable ends{"end-reasons", {"end reason", "trials"}, {}};
    for (const auto& [reason, count] : reasons) ends.rows.push_back({reason, std::to_string(count)});
    return "<h2>Participants</h2>\n" + tableHtml(table) + "<h3>How the trials ended</h3>\n" + tableHtml(ends);
}

std::string figuresSection(const std::vector<Condition>& conditions, const std::vector<std::string>& columns) {
    TextTable table{"figures", columns, {}};
    table.header.insert(table.header.end(), {"participants", "recordings"});
    std::vector<std::size_t> shown;
    for (std::size_t k = 0; k < measureNames().size(); ++k) {
        if (!isZoomMeasure(measureNames()[k])) {
            shown.push_back(k);
            table.header.push_back(measureNames()[k]);
        }
    }
    for (const Condition& condition : conditions) {
        const auto summaries = summariseParticipants(
            byParticipant(condition.members, [](const Analysed& member) { return std::optional(member.figures); }));
        std::vector<std::string> row = condition.key;
        row.insert(row.end(), {std::to_string(participantsOf(condition.members).size()),
                               std::to_string(condition.members.size())});
        for (const std::size_t k : shown) row.push_back(summaryText(summaries[k]));
        table.rows.push_back(std::move(row));
    }
    return "<h2>Figures per condition</h2>\n<p>Each participant's mean over their recordings in the condition "
           "first, then across the participants: mean ± standard deviation (standard error). The columns are "
           "those of <code>mosaic-tool stats</code>.</p>\n" +
           tableHtml(table);
}

std::string imageHtml(const Canvas& canvas, const std::string& alt, const std::string& caption) {
    return "<figure><img alt=\"" + escaped(alt) + "\" width=\"" + std::to_string(canvas.width()) + "\" height=\"" +
           std::to_string(canvas.height()) + "\" src=\"data:image/png;base64," + base64Encoded(canvas.pngBytes()) +
           "\"><figcaption>" + escaped(caption) + "</figcaption></figure>\n";
}

// The mosaic of the data set, loaded once; nothing when it is not known or
// not of the recordings' size.
const std::optional<MosaicPicture>& mosaicOf(const Recording& recording,
                                             std::map<std::filesystem::path, std::optional<MosaicPicture>>& loaded) {
    static const std::optional<MosaicPicture> none;
    if (!recording.dataSet) return none;
    auto found = loaded.find(*recording.dataSet);
    if (found == loaded.end())
        found = loaded.emplace(*recording.dataSet, loadMosaicPicture(*recording.dataSet, {})).first;
    const auto& mosaic = found->second;
    return mosaic && mosaic->width == recording.geometry.mosaicWidth() &&
                   mosaic->height == recording.geometry.mosaicHeight()
               ? mosaic
               : none;
}

// The heatmap (mean seconds per recording) and the paths of one condition;
// recordings of another mosaic size than its first are left out.
std::string conditionPictures(const Condition& condition, const std::string& label,
                              std::map<std::filesystem::path, std::optional<MosaicPicture>>& mosaics, bool& problems) {
    const Geometry& geometry = condition.members.front()->recording.geometry;
    const int width = geometry.mosaicWidth();
    const int height = geometry.mosaicHeight();
    std::vector<const Recording*> recordings;
    HeatGrid grid(width, height);
    for (const Analysed* member : condition.members) {
        const Recording& recording = member->recording;
        if (recording.geometry.mosaicWidth() != width || recording.geometry.mosaicHeight() != height) {
            std::fprintf(stderr, "mosaic-tool: %s: its mosaic differs in size from that of %s; left out\n",
                         recording.file.c_str(), condition.members.front()->recording.file.c_str());
            problems = true;
            continue;
        }
        recordings.push_back(&recording);
        addHeat(grid, recording);
    }
    const auto& mosaic = mosaicOf(condition.members.front()->recording, mosaics);
    const std::vector<Area>* areas = condition.members.front()->areaList;
    const std::vector<double> cells = heatSeconds(grid, static_cast<double>(recordings.size()));
    const double maximum = std::max(*std::max_element(cells.begin(), cells.end()), 1e-9);
    Canvas heat = mosaicCanvas(mosaic, width, height, 1);
    drawHeat(heat, cells, width, height, maximum, ColourMap::viridis);
    if (areas) drawAreaOutlines(heat, *areas, width, height, 1);
    Canvas paths = mosaicCanvas(mosaic, width, height, 1);
    if (areas) drawAreaOutlines(paths, *areas, width, height, 1);
    drawPaths(paths, recordings, width, 1);
    const std::string count = std::to_string(recordings.size()) + " recordings";
    return "<h3>" + escaped(label) + "</h3>\n" +
           imageHtml(heat, "heatmap: " + label, "Heatmap, mean seconds per mosaic pixel over " + count) +
           imageHtml(paths, "paths: " + label, "Window-centre paths of " + count + ", coloured by seconds") +
           (mosaic ? "" : "<p>The data set's mosaic is not known (--data-root DIR): drawn on black.</p>\n");
}

std::string picturesSection(const std::vector<Condition>& conditions, const std::vector<std::string>& columns,
                            bool& problems) {
    std::string html = "<h2>Heatmaps and paths per condition</h2>\n";
    std::map<std::filesystem::path, std::optional<MosaicPicture>> mosaics;
    ProgressBar progress("report pictures", conditions.size(), "conditions");
    for (std::size_t k = 0; k < conditions.size(); ++k) {
        html += conditionPictures(conditions[k], conditionLabel(columns, conditions[k].key), mosaics, problems);
        progress.update(k + 1);
    }
    return html;
}

std::string colourText(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour[0], colour[1], colour[2]);
    return text;
}

// Mean seconds at each zoom level across participants, per condition.
std::vector<std::vector<double>> zoomMeans(const std::vector<Condition>& conditions) {
    std::vector<std::size_t> zoomMeasures;
    for (std::size_t k = 0; k < measureNames().size(); ++k) {
        if (isZoomMeasure(measureNames()[k])) zoomMeasures.push_back(k);
    }
    std::vector<std::vector<double>> means;
    for (const Condition& condition : conditions) {
        const auto summaries = summariseParticipants(
            byParticipant(condition.members, [](const Analysed& member) { return std::optional(member.figures); }));
        std::vector<double> row;
        row.reserve(zoomMeasures.size());
        for (const std::size_t k : zoomMeasures) row.push_back(summaries[k].mean.value_or(0.0));
        means.push_back(std::move(row));
    }
    return means;
}

std::string svgText(double x, double y, const char* anchor, int size, const std::string& text) {
    std::string svg = "<text x=\"";
    svg.append(figureText(x)).append("\" y=\"").append(figureText(y)).append("\" font-size=\"");
    svg.append(std::to_string(size)).append("\" text-anchor=\"").append(anchor).append("\">");
    return svg.append(escaped(text)).append("</text>");
}

std::string svgLine(double x1, double x2, double y) {
    std::string svg = "<line x1=\"";
    svg.append(figureText(x1)).append("\" x2=\"").append(figureText(x2)).append("\" y1=\"");
    svg.append(figureText(y)).append("\" y2=\"").append(figureText(y)).append("\" stroke=\"#ddd\"/>");
    return svg;
}

// A line per condition over the zoom levels up to the highest any reached.
std::string zoomPlot(const std::vector<std::vector<double>>& means, std::size_t levels, double highest) {
    constexpr int width = 720, height = 320, left = 60, right = 20, top = 20, bottom = 40;
    const double xStep =
        static_cast<double>(width - left - right) / static_cast<double>(std::max<std::size_t>(levels - 1, 1));
    const auto xAt = [&](std::size_t level) { return left + xStep * static_cast<double>(level); };
    const auto yAt = [&](double seconds) { return top + (height - top - bottom) * (1.0 - seconds / highest); };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"zoom-plot\" width=\"";
    svg.append(std::to_string(width)).append("\" height=\"").append(std::to_string(height));
    svg.append("\" role=\"img\"><title>Mean seconds per zoom level</title>");
    svg.append("<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#fff\"/>");
    for (int tick = 0; tick <= 4; ++tick) {
        const double seconds = highest * tick / 4.0;
        svg.append(svgLine(left, width - right, yAt(seconds)));
        svg.append(svgText(left - 6, yAt(seconds), "end", 11, figureText(seconds)));
    }
    for (std::size_t level = 0; level < levels; ++level) {
        svg.append(svgText(xAt(level), height - bottom + 16, "middle", 11, std::to_string(level)));
    }
    svg.append(svgText(width / 2.0, height - 6, "middle", 12, "zoom level"));
    for (std::size_t c = 0; c < means.size(); ++c) {
        std::string points;
        for (std::size_t level = 0; level < levels; ++level) {
            points.append(figureText(xAt(level))).append(",").append(figureText(yAt(means[c][level]))).append(" ");
        }
        svg.append("<polyline fill=\"none\" stroke-width=\"2\" stroke=\"").append(colourText(outlineColour(c)));
        svg.append("\" points=\"").append(points).append("\"/>");
    }
    return svg.append("</svg>\n");
}

std::string zoomSection(const std::vector<Condition>& conditions, const std::vector<std::string>& columns) {
    const std::vector<std::vector<double>> means = zoomMeans(conditions);
    std::size_t levels = 1;
    double highest = 1e-9;
    for (const std::vector<double>& row : means) {
        for (std::size_t level = 0; level < row.size(); ++level) {
            if (row[level] > 0) levels = std::max(levels, level + 1);
            highest = std::max(highest, row[level]);
        }
    }
    TextTable table{"zoom", {"colour"}, {}};
    table.header.insert(table.header.end(), columns.begin(), columns.end());
    for (std::size_t level = 0; level < levels; ++level) table.header.push_back("zoom " + std::to_string(level));
    std::string legend;
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        std::vector<std::string> row{colourText(outlineColour(c))};
        row.insert(row.end(), conditions[c].key.begin(), conditions[c].key.end());
        for (std::size_t level = 0; level < levels; ++level) row.push_back(figureText(means[c][level]));
        table.rows.push_back(std::move(row));
        legend += "<li><span style=\"color:" + colourText(outlineColour(c)) + "\">&#9632;</span> " +
                  escaped(conditionLabel(columns, conditions[c].key)) + "</li>";
    }
    return "<h2>Time per zoom level</h2>\n<p>Seconds at each zoom level, each participant's mean first, then the "
           "mean across participants.</p>\n" +
           zoomPlot(means, levels, highest) + "<ul>" + legend + "</ul>\n" + tableHtml(table);
}

std::string areasSection(const std::vector<Condition>& conditions, const std::vector<std::string>& columns,
                         const AreaFile& areaFile) {
    TextTable table{"aois", columns, {}};
    table.header.insert(table.header.end(), {"area", "participants"});
    table.header.insert(table.header.end(), areaFigureNames().begin(), areaFigureNames().end());
    for (const Condition& condition : conditions) {
        const std::vector<Area>* areas = condition.members.front()->areaList;
        if (!areas) continue;
        for (std::size_t area = 0; area < areas->size(); ++area) {
            const auto rows = byParticipant(condition.members, [area](const Analysed& member) {
                return member.areas ? std::optional(areaFigureValues(member.areas->areas[area])) : std::nullopt;
            });
            std::vector<std::string> row = condition.key;
            row.insert(row.end(), {(*areas)[area].name, std::to_string(rows.size())});
            for (const MeasureSummary& summary : summariseParticipants(rows)) row.push_back(summaryText(summary));
            table.rows.push_back(std::move(row));
        }
    }
    return "<h2>Areas of interest</h2>\n<p>From " + escaped(areaFile.file.string()) +
           ": the figures of <code>mosaic-tool aoi</code> per area, each participant's mean first, then across "
           "the participants: mean ± standard deviation (standard error). Conditions on a data set without areas "
           "are left out.</p>\n" +
           tableHtml(table);
}

}  // namespace

std::string studyReportHtml(const StudyReportInputs& report, const std::optional<AreaFile>& areaFile, bool& problems) {
    if (!std::filesystem::is_directory(report.results)) {
        throw InputError(report.results.string() + ": no results folder");
    }
    StudyReportInputs options = report;
    options.inputs.files = {options.results};
    const std::vector<ParticipantEntry> participants =
        readParticipants(options.results, options.inputs.maxFileSize, problems);
    const std::vector<std::string> variables = variableNames(participants);
    const std::vector<Analysed> analysed = analyseRecordings(options, variables, areaFile, problems);
    if (analysed.empty())
        throw InputError(options.results.string() + ": no recording could be analysed; nothing written");
    std::vector<std::string> columns{"data_set"};
    columns.insert(columns.end(), variables.begin(), variables.end());
    const std::vector<Condition> conditions = conditionsOf(analysed);
    const std::filesystem::path folder = std::filesystem::absolute(options.results).lexically_normal();
    const std::string title =
        "Study report: " + (options.name.empty()
                                ? (folder.has_filename() ? folder : folder.parent_path()).filename().string()
                                : options.name);
    std::string html =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'\"><title>" +
        escaped(title) + "</title><style>" + styleSheet + "</style></head>\n<body>\n<h1>" + escaped(title) +
        "</h1>\n<p>" + std::to_string(participants.size()) + " participants, " + std::to_string(analysed.size()) +
        " complete explore trials analysed in " + std::to_string(conditions.size()) + " conditions.</p>\n";
    html += designSection(participants, variables);
    html += participantsSection(participants, analysed);
    html += figuresSection(conditions, columns);
    html += picturesSection(conditions, columns, problems);
    html += zoomSection(conditions, columns);
    if (areaFile) html += areasSection(conditions, columns, *areaFile);
    return html + "</body></html>\n";
}

}  // namespace tool
