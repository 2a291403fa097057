// What the page needs to know of the study to run its trials: the parsed
// study file as JSON, with each file a trial names given as a URL of this
// server. The order is not in it: the server draws each participant's.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "study_model/study_file.h"

namespace serve {

// withScripts: each trial names its script, which the page then plays in
// place of the participant (for tests only); otherwise no trial has one.
nlohmann::json studyDescription(const study::Study& study, bool withScripts);

// What a trial's sidecar states beyond what the page reports, by trial
// number: the data set's tile size, the condition variables, when recording
// starts and the time limit. Kept with each result under "server", so that
// the export needs nothing but the database. Throws InputError when a data
// set cannot be read.
//   Also, not kept: under checkedTileFilesKey the tile files the viewer
// opens, for the result check to hold the page's viewer arguments to, and
// under dataSetNameKey the data set's directory as the data folder spells
// it, which the result keeps whatever case of letters the page sent, so
// that the analysis finds it beside the results.
std::map<int, nlohmann::json> trialFacts(const study::Study& study);
inline constexpr const char* checkedTileFilesKey = "tile_files";
inline constexpr const char* dataSetNameKey = "data_set_directory";

// The viewer's arguments for an attempt at a trial of the study, as
// mosaic-study starts it: the data set's tile files (from trialFacts), the
// trial's viewport, and the recording the attempt is given, which a replay
// plays. The page starts the viewer with these.
std::vector<std::string> attemptViewerArguments(const study::Study& study, const std::map<int, nlohmann::json>& facts,
                                                int trial, const std::string& recordingName);

}  // namespace serve
