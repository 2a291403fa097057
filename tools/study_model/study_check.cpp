// Checks a study before anything runs, with the tool's own data-set check and
// the viewer's own count.
#include "study_model/study_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

#include "common/child_process.h"
#include "common/data_set_check.h"
#include "common/data_set_scan.h"
#include "common/viewer_command.h"
#include "emulated_pc/devices/dos_names.h"

namespace study {
namespace {

const tool::DataSet* findSet(const tool::DataSetScan& scan, const std::string& name) {
    for (const tool::DataSet& set : scan.sets) {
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
    return "there is no data set of that name in " + cutPathForMessage(study.dataFolder);
}

// What a host entry is, for one that is not an ordinary file.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not an ordinary file";
}

}  // namespace

std::string whyUnreadable(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return kindOf(info.st_mode) + ", not a file";
    }
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::strerror(errno);
    }
    const bool regular = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    ::close(descriptor);
    return regular ? std::string() : kindOf(info.st_mode) + ", not a file";
}

namespace {

// Why nothing can be created in a folder, or an empty text.
std::string unwritable(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
}

// The results folder, or the nearest folder above it that exists when it
// has yet to be made, must take new entries.
std::string resultsProblem(const std::filesystem::path& results) {
    const std::string cannotCreate = "cannot create the results folder " + cutPathForMessage(results) + ": ";
    std::filesystem::path existing = results;
    std::error_code error;
    while (std::filesystem::symlink_status(existing, error).type() == std::filesystem::file_type::not_found) {
        const std::filesystem::path parent = existing.parent_path();
        if (parent.empty() || parent == existing) {
            existing = parent.empty() ? std::filesystem::path(".") : parent;
            break;
        }
        existing = parent;
    }
    if (!std::filesystem::is_directory(existing, error)) {
        return cannotCreate + (existing == results ? std::string("a file of that name is in the way")
                                                   : cutPathForMessage(existing) + " is not a folder");
    }
    if (const std::string why = unwritable(existing); !why.empty()) {
        return existing == results ? "cannot write in the results folder " + cutPathForMessage(results) + ": " + why
                                   : "cannot create the results folder " + cutPathForMessage(results) + " in " +
                                         cutPathForMessage(existing) + ": " + why;
    }
    return {};
}

// The results folder may not be the data folder nor lie within it: the two
// locks would be one file taken twice, and each participant's folder a
// folder of the viewer's drive.
std::string resultsInDataProblem(const Study& study) {
    std::error_code error;
    const std::filesystem::path data = std::filesystem::weakly_canonical(study.dataFolder, error);
    const std::filesystem::path results = std::filesystem::weakly_canonical(study.resultsFolder, error);
    if (error) return {};
    const auto [dataEnd, resultsAt] = std::mismatch(data.begin(), data.end(), results.begin(), results.end());
    if (dataEnd != data.end() && !(std::next(dataEnd) == data.end() && dataEnd->empty())) return {};
    return "the results folder " + cutPathForMessage(study.resultsFolder) +
           (results == data ? " is the data folder"
                            : " is inside the data folder " + cutPathForMessage(study.dataFolder)) +
           "; give \"results\" a folder outside it";
}

// The count of `mosaic -C`, its exit status: the number modulo 256.
int viewerCount(const Study& study, const std::filesystem::path& viewer) {
    std::map<std::string, std::string> environment = viewerEnvironment(study, true);
    environment["MOSAIC_QUIET"] = "1";
    tool::ProcessLaunch launch;
    launch.program = viewer;
    launch.arguments = {"-C"};
    launch.directory = study.dataFolder;
    launch.environment = environment;
    const tool::ProcessEnd end = tool::runProcess(launch);
    if (!end.exitCode) {
        throw StudyError("mosaic -C in " + study.dataFolder.string() + ": " + end.describe());
    }
    return *end.exitCode;
}

void confirmCount(const Study& study, const tool::DataSetScan& scan, const std::filesystem::path& viewer) {
    const int counted = viewerCount(study, viewer);
    if (counted != static_cast<int>(scan.sets.size() % 256)) {
        throw StudyError("the viewer counts " + std::to_string(counted) + " data sets in " + study.dataFolder.string() +
                         " where the check finds " + std::to_string(scan.sets.size()) +
                         ", so their numbers cannot be trusted");
    }
}

// A problem of the viewer run here, which the browser of an online study
// never meets: it records into the server's database and plays no script.
StudyProblem hereOnly(std::string what) { return {.what = std::move(what), .online = false}; }

// What the trial's data set lacks; nothing for a trial whose study file names
// none, a mistake that reading the file reports.
std::vector<StudyProblem> dataSetProblems(const Trial& trial, const tool::DataSetScan& scan, const Study& study) {
    const std::string where = "trial " + std::to_string(trial.number) + ": ";
    if (trial.dataSet.empty()) {
        return {};
    }
    const tool::DataSet* set = findSet(scan, trial.dataSet);
    if (!set) {
        return {{.what = where + "data set \"" + cutForMessage(trial.dataSet) +
                         "\": " + whyMissing(scan, study, trial.dataSet)}};
    }
    std::vector<StudyProblem> problems;
    const std::string refused = where + "data set " + set->dosName + " is refused by the check: ";
    for (const std::string& problem : tool::inspectDataSet(*set).problems) {
        problems.push_back({.what = refused + problem});
    }
    if (const std::string obstacle = recordingObstacle(trial, set->dosName, set->directory); !obstacle.empty()) {
        problems.push_back(hereOnly(where + obstacle));
    }
    return problems;
}

void addScriptProblems(const Trial& trial, StudyRunner runner, const std::string& where,
                       std::vector<StudyProblem>& problems) {
    if (trial.script) {
        if (const std::string why = whyUnreadable(*trial.script); !why.empty()) {
            problems.push_back(
                hereOnly(where + "the script " + cutPathForMessage(*trial.script) + " cannot be read: " + why));
        }
    } else if (runner == StudyRunner::headless && trial.mode == TrialMode::explore) {
        // A replay plays to its end on its own.
        problems.push_back(hereOnly(where + "no script, and without a display the viewer runs only on a script"));
    }
}

std::vector<StudyProblem> trialProblems(const Trial& trial, const tool::DataSetScan& scan, const Study& study,
                                        StudyRunner runner) {
    const std::string where = "trial " + std::to_string(trial.number) + ": ";
    std::vector<StudyProblem> problems = dataSetProblems(trial, scan, study);
    if (trial.replay) {
        const std::string shown = cutPathForMessage(*trial.replay);
        if (const std::string why = whyUnreadable(*trial.replay); !why.empty()) {
            problems.push_back({.what = where + "the replay file " + shown + " cannot be read: " + why});
        } else if (std::filesystem::file_size(*trial.replay) % 8 != 0) {
            problems.push_back(
                {.what = where + "the replay file " + shown + " is not a whole number of 8-byte records"});
        }
    }
    addScriptProblems(trial, runner, where, problems);
    return problems;
}

}  // namespace

std::vector<std::string> viewerArguments(const std::vector<std::string>& tileArguments, const Viewport& viewport,
                                         TrialMode mode, const std::string& recordingName) {
    std::vector<std::string> arguments = tileArguments;
    const Viewport& v = viewport;
    for (const auto& [letter, value] : {std::pair{"-W", v.width}, {"-H", v.height}, {"-X", v.x}, {"-Y", v.y}}) {
        arguments.push_back(letter + std::to_string(value));
    }
    arguments.push_back((mode == TrialMode::replay ? "-L" : "-S") + recordingName);
    return arguments;
}

std::map<std::string, std::string> viewerEnvironment(const Study& study, bool headless) {
    return {{"MOSAIC_DRIVE", std::filesystem::absolute(study.dataFolder).string()},
            {"MOSAIC_DISPLAY", headless ? "headless" : "window"}};
}

std::string recordingObstacle(const Trial& trial, const std::string& dosName, const std::filesystem::path& directory) {
    const std::string why = unwritable(directory);
    if (why.empty()) {
        return {};
    }
    if (trial.mode == TrialMode::replay) {
        return "data set " + dosName + ": the runner cannot put the path to replay in " + cutPathForMessage(directory) +
               ": " + why;
    }
    return "data set " + dosName + ": the viewer cannot record in " + cutPathForMessage(directory) + ": " + why;
}

std::vector<HandOffEntry> handOffEntries(const std::filesystem::path& dataFolder) {
    std::vector<HandOffEntry> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (!pc::fitsDos83(name)) {
            continue;
        }
        const std::string dosName = pc::dosUpperCase(name);
        if (dosName == "ARG" || dosName == "R") {
            std::error_code typeError;
            entries.push_back({entry.path(), dosName == "ARG" ? "arg" : "r",
                               entry.symlink_status(typeError).type() == std::filesystem::file_type::directory});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const HandOffEntry& a, const HandOffEntry& b) { return a.path < b.path; });
    return entries;
}

std::string handOffObstacle(const std::filesystem::path& dataFolder, const std::vector<HandOffEntry>& entries) {
    for (const HandOffEntry& entry : entries) {
        if (entry.directory) {
            return "the data folder holds a directory " + cutPathForMessage(entry.path.filename()) +
                   ", which the viewer would take for its file \"" + entry.handOffName +
                   "\"; rename it or move it away";
        }
    }
    if (const std::string why = unwritable(dataFolder); !why.empty()) {
        std::string message = "cannot write in the data folder " + cutPathForMessage(dataFolder) + ": " + why;
        if (!entries.empty()) {
            message += " (and " + cutPathForMessage(entries.front().path.filename()) +
                       ", left there by another program, cannot be removed)";
        }
        return message;
    }
    struct stat folder {};
    if (::stat(dataFolder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 &&
        folder.st_uid != ::geteuid()) {
        for (const HandOffEntry& entry : entries) {
            struct stat file {};
            if (::lstat(entry.path.c_str(), &file) == 0 && file.st_uid != ::geteuid()) {
                return cutPathForMessage(entry.path) + ", left by another program where the viewer reads \"" +
                       entry.handOffName + "\", cannot be removed: the data folder lets only its owner do that";
            }
        }
    }
    return {};
}

std::vector<StudyProblem> studyProblems(const Study& study, const std::filesystem::path& viewer, StudyRunner runner) {
    if (::access(viewer.c_str(), X_OK) != 0) {
        return {{.what = "the viewer " + cutPathForMessage(viewer) + " cannot be run"}};
    }
    tool::DataSetScan scan;
    try {
        scan = tool::scanDataSets(study.dataFolder);
    } catch (const std::exception& error) {
        return {{.what = "the data folder: " + std::string(error.what())}};
    }
    std::vector<StudyProblem> problems;
    if (const std::string obstacle = handOffObstacle(study.dataFolder, handOffEntries(study.dataFolder));
        !obstacle.empty()) {
        problems.push_back(hereOnly(obstacle));
    }
    for (const std::string& problem : {resultsProblem(study.resultsFolder), resultsInDataProblem(study)}) {
        if (!problem.empty()) problems.push_back(hereOnly(problem));
    }
    for (const Trial& trial : study.trials) {
        for (StudyProblem& problem : trialProblems(trial, scan, study, runner)) {
            problem.line = trial.line;
            problems.push_back(std::move(problem));
        }
    }
    if (runner == StudyRunner::online) {
        std::erase_if(problems, [](const StudyProblem& problem) { return !problem.online; });
    }
    if (problems.empty()) {
        try {
            confirmCount(study, scan, viewer);
        } catch (const StudyError& error) {
            problems.push_back({.what = error.what()});
        }
    }
    return problems;
}

std::string problemLine(const std::filesystem::path& studyFile, const StudyProblem& problem) {
    const std::string line = problem.line > 0 ? ":" + std::to_string(problem.line) : std::string();
    return cutPathForMessage(studyFile) + line + ": " + problem.what;
}

ResolvedDataSet resolveDataSet(const Study& study, const std::string& name, const std::filesystem::path& viewer) {
    const tool::DataSetScan scan = tool::scanDataSets(study.dataFolder);
    const tool::DataSet* set = findSet(scan, name);
    if (!set) {
        throw StudyError("data set \"" + cutForMessage(name) + "\": " + whyMissing(scan, study, name));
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
