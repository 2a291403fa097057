#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "study_model/study_file.h"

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

// Where a study runs: the viewer in a window, the viewer without a display
// (on scripts), or the participant's browser, which records into the
// server's database and plays no script.
enum class StudyRunner { window, headless, online };

// Everything that keeps the study read from its file from running, one line
// each (the file's own mistakes are readStudyFile's): data sets
// missing or refused by the same check as `mosaic-tool check`, a count of
// data sets the viewer's `-C` does not confirm, replay and script files
// that cannot be read or are no ordinary files (a named pipe is never
// opened). Only where the viewer runs here: scripts missing for a run
// without a display, data-set directories that the viewer cannot record
// in, a data folder that cannot take "arg" and "r", a results folder that
// cannot be written.
struct StudyProblem {
    int line = 0;  // of the [[trial]] it is about; 0: the study's as a whole
    std::string what;
    bool online = true;  // it keeps the study from running online too
};
std::vector<StudyProblem> studyProblems(const Study& study, const std::filesystem::path& viewer, StudyRunner runner);
// The problem as a line of the report: "FILE:LINE: what", or "FILE: what".
std::string problemLine(const std::filesystem::path& studyFile, const StudyProblem& problem);

// Why a file the runner or the viewer reads cannot be read, or an empty text.
// What it is comes first, from stat: a named pipe, a device or a socket is
// never opened, since opening one may wait for ever; the opening that
// follows does not wait either, should the file be swapped for one meanwhile.
std::string whyUnreadable(const std::filesystem::path& file);

// Why a trial cannot keep its recording in its data set's directory (the
// viewer records there; a replay's path is put there for it), or an empty
// text.
std::string recordingObstacle(const Trial& trial, const std::string& dosName, const std::filesystem::path& directory);

// An entry of the data folder that the emulated drive opens as "arg" or "r":
// any case of those names, since the drive takes an existing name in any
// case, the first in byte order. The runner removes them all before it
// writes its own "arg", so that the viewer reads that one and no stale "R"
// is taken for the viewer's status.
struct HandOffEntry {
    std::filesystem::path path;
    std::string handOffName;  // "arg" or "r"
    bool directory = false;   // a directory is never removed: the study cannot run
};
std::vector<HandOffEntry> handOffEntries(const std::filesystem::path& dataFolder);
// Why the runner could not remove them and write "arg", or an empty text.
std::string handOffObstacle(const std::filesystem::path& dataFolder, const std::vector<HandOffEntry>& entries);

// The data set a trial names, numbered afresh: a data set added since the
// study began may have moved it. Throws StudyError.
ResolvedDataSet resolveDataSet(const Study& study, const std::string& name, const std::filesystem::path& viewer);

// The viewer's arguments for a trial, as mosaic-study starts it and the page
// does: the tile arguments, the viewport, and the recording to make (-S) or
// the path to replay under that name (-L).
std::vector<std::string> viewerArguments(const std::vector<std::string>& tileArguments, const Viewport& viewport,
                                         TrialMode mode, const std::string& recordingName);

// The environment the viewer gets on the study's data folder.
std::map<std::string, std::string> viewerEnvironment(const Study& study, bool headless);

}  // namespace study
