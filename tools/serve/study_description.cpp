#include "serve/study_description.h"

#include <algorithm>

#include "common/data_set_check.h"
#include "common/data_set_scan.h"
#include "common/viewer_command.h"
#include "emulated_pc/devices/dos_names.h"
#include "serve/served_files.h"
#include "study_model/result_schema.h"
#include "study_model/sidecar.h"
#include "study_model/study_check.h"

namespace serve {
namespace {

using nlohmann::json;

// The data set a trial names, as the viewer finds it.
const tool::DataSet* setOf(const tool::DataSetScan& scan, const study::Trial& trial) {
    for (const tool::DataSet& set : scan.sets) {
        if (set.dosName == pc::dosUpperCase(trial.dataSet)) return &set;
    }
    return nullptr;
}

// The tile files the viewer opens, the first four of the data set.
std::vector<std::string> tileFiles(const tool::DataSet* set) {
    if (!set) return {};
    return {set->tileNames.begin(), set->tileNames.begin() + std::min<std::ptrdiff_t>(4, std::ssize(set->tileNames))};
}

// An unset value becomes null, so the key stays present; a set 0 remains the number 0.
json optionalNumber(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }

json trialDescription(const study::Study& study, const study::Trial& trial, bool withScripts) {
    const study::Viewport& v = trial.viewport;
    return {{"trial", trial.number},
            {"data_set", trial.dataSet},
            {"mode", study::modeName(trial.mode)},
            {"viewport", {{"width", v.width}, {"height", v.height}, {"x", v.x}, {"y", v.y}}},
            {"instructions", study::instructionsFor(study, trial)},
            {"time_limit_seconds", optionalNumber(study::timeLimitFor(study, trial))},
            {"replay", trial.replay ? json(replayUrl(trial)) : json(nullptr)},
            {"script", withScripts && trial.script ? json(scriptUrl(trial)) : json(nullptr)}};
}

}  // namespace

json studyDescription(const study::Study& study, bool withScripts) {
    json trials = json::array();
    for (const study::Trial& trial : study.trials) {
        trials.push_back(trialDescription(study, trial, withScripts));
    }
    const study::OnlineSettings& online = study.online;
    return {{"data", dataPrefix},
            {"record", study::recordingStartName(study.record)},
            {"record_parameters", online.recordedParameters},
            {"result", study::resultDescription()},
            {"trial", trials}};
}

std::map<int, json> trialFacts(const study::Study& study) {
    const tool::DataSetScan scan = tool::scanDataSets(study.dataFolder);
    std::map<int, json> facts;
    for (const study::Trial& trial : study.trials) {
        json tileSize = nullptr;
        const tool::DataSet* set = setOf(scan, trial);
        if (set) {
            const tool::DataSetReport report = tool::inspectDataSet(*set);
            if (report.firstTile) tileSize = {{"width", report.firstTile->width}, {"height", report.firstTile->height}};
        }
        facts[trial.number] = {{"tile_size", tileSize},
                               {"vars", trial.vars},
                               {"recording_start", study::recordingStartName(study.record)},
                               {"time_limit_seconds", optionalNumber(study::timeLimitFor(study, trial))},
                               {checkedTileFilesKey, tileFiles(set)},
                               {dataSetNameKey, set ? set->directory.filename().string() : trial.dataSet}};
    }
    return facts;
}

std::vector<std::string> attemptViewerArguments(const study::Study& study, const std::map<int, json>& facts, int trial,
                                                const std::string& recordingName) {
    const auto numbered = [trial](const study::Trial& t) { return t.number == trial; };
    const study::Trial& described = *std::ranges::find_if(study.trials, numbered);
    const std::vector<std::string> tiles = facts.at(trial).at(checkedTileFilesKey);
    return study::viewerArguments(tool::viewerTileArguments(tiles), described.viewport, described.mode, recordingName);
}

}  // namespace serve
