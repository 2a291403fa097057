// Checks a study before anything runs, with the tool's own data-set check and
// the viewer's own count.
#include "study/study_check.h"

#include <unistd.h>

#include <fstream>
#include <map>

#include "common/data_set_check.h"
#include "common/data_set_scan.h"
#include "common/viewer_command.h"
#include "emulated_pc/devices/dos_names.h"
#include "study/viewer_process.h"

namespace study {
namespace {

const tool::DataSet* findSet(const tool::DataSetScan& scan, const std::string& name) {
    for (const tool::DataSet& set : scan.sets) {
        // Only the wanted name is converted, so a study may spell it in any case of letters as
        // long as the scan's dosName is in capitals. The result points into the scan and must not
        // outlive it.
        if (set.dosName == pc::dosUpperCase(name)) {
            return &set;
        }
    }
    return nullptr;
}

std::string whyMissing(const tool::DataSetScan& scan, const Study& study, const std::string& name) {
    for (const tool::LeftOut& entry : scan.leftOut) {
        if (entry.hostName == name) {
            return "the viewer passes over it: " + entry.reason;
        }
    }
    return "there is no data set of that name in " + study.dataFolder.string();
}

// The count of `mosaic -C`, its exit status: the number modulo 256.
int viewerCount(const Study& study, const std::filesystem::path& viewer) {
    std::map<std::string, std::string> environment = viewerEnvironment(study, true);
    environment["MOSAIC_QUIET"] = "1";
    const ProcessEnd end = runProcess({viewer, {"-C"}, study.dataFolder, environment});
    if (!end.exitCode) {
        throw StudyError("mosaic -C in " + study.dataFolder.string() + ": " + end.describe());
    }
    return *end.exitCode;
}

void confirmCount(const Study& study, const tool::DataSetScan& scan, const std::filesystem::path& viewer) {
    const int counted = viewerCount(study, viewer);
    // An exit status carries only 0 to 255, so the scan's number is reduced the same way: 300 data
    // sets are expected as 44. Equal results show agreement modulo 256, not the full number.
    if (counted != static_cast<int>(scan.sets.size() % 256)) {
        throw StudyError("the viewer counts " + std::to_string(counted) + " data sets in " + study.dataFolder.string() +
                         " where the check finds " + std::to_string(scan.sets.size()) +
                         ", so their numbers cannot be trusted");
    }
}

bool readable(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return in.good() && std::filesystem::is_regular_file(file);
}

std::vector<std::string> trialProblems(const Trial& trial, const tool::DataSetScan& scan, const Study& study,
                                       bool headless) {
    const std::string where = "trial " + std::to_string(trial.number) + ": ";
    std::vector<std::string> problems;
    if (const tool::DataSet* set = findSet(scan, trial.dataSet)) {
        const std::string refused = where + "data set " + set->dosName + " is refused by the check: ";
        for (const std::string& problem : tool::inspectDataSet(*set).problems) {
            problems.push_back(refused + problem);
        }
    } else {
        problems.push_back(where + "data set \"" + trial.dataSet + "\": " + whyMissing(scan, study, trial.dataSet));
    }
    if (trial.replay) {
        if (!readable(*trial.replay)) {
            problems.push_back(where + "the replay file " + trial.replay->string() + " cannot be read");
        } else if (std::filesystem::file_size(*trial.replay) % 8 != 0) {
            problems.push_back(where + "the replay file " + trial.replay->string() +
                               " is not a whole number of 8-byte records");
        }
    }
    if (trial.script && !readable(*trial.script)) {
        problems.push_back(where + "the script " + trial.script->string() + " cannot be read");
    } else if (!trial.script && headless) {
        problems.push_back(where + "no script, and without a display the viewer runs only on a script");
    }
    return problems;
}

}  // namespace

std::map<std::string, std::string> viewerEnvironment(const Study& study, bool headless) {
    // Made absolute because the viewer may run in another working directory, as in viewerCount,
    // where a relative path would lead elsewhere.
    return {{"MOSAIC_DRIVE", std::filesystem::absolute(study.dataFolder).string()},
            {"MOSAIC_DISPLAY", headless ? "headless" : "window"}};
}

std::vector<std::string> studyProblems(const Study& study, const std::filesystem::path& viewer, bool headless) {
    if (::access(viewer.c_str(), X_OK) != 0) {
        return {"the viewer " + viewer.string() + " cannot be run"};
    }
    tool::DataSetScan scan;
    try {
        scan = tool::scanDataSets(study.dataFolder);
    } catch (const std::exception& error) {
        return {"the data folder: " + std::string(error.what())};
    }
    std::vector<std::string> problems;
    for (const Trial& trial : study.trials) {
        for (std::string& problem : trialProblems(trial, scan, study, headless)) {
            problems.push_back(std::move(problem));
        }
    }
    if (problems.empty()) {
        try {
            confirmCount(study, scan, viewer);
        } catch (const StudyError& error) {
            problems.push_back(error.what());
        }
    }
    return problems;
}

ResolvedDataSet resolveDataSet(const Study& study, const std::string& name, const std::filesystem::path& viewer) {
    const tool::DataSetScan scan = tool::scanDataSets(study.dataFolder);
    const tool::DataSet* set = findSet(scan, name);
    if (!set) {
        throw StudyError("data set \"" + name + "\": " + whyMissing(scan, study, name));
    }
    const tool::DataSetReport report = tool::inspectDataSet(*set);
    if (!report.usable()) {
        throw StudyError("data set " + set->dosName + " is refused by the check: " + report.problems.front());
    }
    confirmCount(study, scan, viewer);
    return {set->dosName,
            set->number,
            set->directory,
            tool::viewerTileArguments(set->tileNames),
            report.firstTile->width,
            report.firstTile->height};
}

}  // namespace study
