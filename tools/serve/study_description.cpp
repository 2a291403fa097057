#include "serve/study_description.h"

#include "common/data_set_check.h"
#include "common/data_set_scan.h"
#include "emulated_pc/devices/dos_names.h"
#include "serve/served_files.h"

namespace serve {
namespace {

using nlohmann::json;

const char* recordingStartName(study::RecordingStart start) {
    return start == study::RecordingStart::participant ? "participant" : "trial";
}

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
            {"record", recordingStartName(study.record)},
            {"participant_parameter", online.participantParameter ? json(*online.participantParameter) : json(nullptr)},
            {"record_parameters", online.recordedParameters},
            {"trial", trials}};
}

std::map<int, json> trialFacts(const study::Study& study) {
    const tool::DataSetScan scan = tool::scanDataSets(study.dataFolder);
    std::map<int, json> facts;
    for (const study::Trial& trial : study.trials) {
        json tileSize = nullptr;
        for (const tool::DataSet& set : scan.sets) {
            if (set.dosName != pc::dosUpperCase(trial.dataSet)) continue;
            const tool::DataSetReport report = tool::inspectDataSet(set);
            if (report.firstTile) tileSize = {{"width", report.firstTile->width}, {"height", report.firstTile->height}};
        }
        facts[trial.number] = {{"tile_size", tileSize},
                               {"vars", trial.vars},
                               {"recording_start", recordingStartName(study.record)},
                               {"time_limit_seconds", optionalNumber(study::timeLimitFor(study, trial))}};
    }
    return facts;
}

}  // namespace serve
