#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/study_file.h"

namespace study {

// A data set as the viewer will be started on it.
struct ResolvedDataSet {
    std::string dosName;
    int number = 0;  // the viewer's own number for it, written into "arg"
    std::filesystem::path directory;
    std::vector<std::string> tileArguments;
    int tileWidth = 0;
    int tileHeight = 0;
};

// Everything that keeps the study from running, one line each: data sets
// missing or refused by the same check as `mosaic-tool check`, a count of
// data sets the viewer's `-C` does not confirm, replay and script files
// that cannot be read, scripts missing for a run without a display.
std::vector<std::string> studyProblems(const Study& study, const std::filesystem::path& viewer, bool headless);

// The data set a trial names, numbered afresh: a data set added since the
// study began may have moved it. Throws StudyError.
ResolvedDataSet resolveDataSet(const Study& study, const std::string& name, const std::filesystem::path& viewer);

// The environment the viewer gets on the study's data folder.
std::map<std::string, std::string> viewerEnvironment(const Study& study, bool headless);

}  // namespace study
