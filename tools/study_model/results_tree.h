// A study's results folder, as every program that keeps trials writes it:
//   RESULTS/trials.csv         one row per kept trial, in order of start
//   RESULTS/ID/R#######.TRJ    a participant's recording
//   RESULTS/ID/R#######.json   its sidecar
//   RESULTS/ID/R#######.png    the controlling screen (the sidecar's "screen")
// Every file is written to a temporary name first and renamed into place, so
// that a failure leaves the last complete version. Studies on other data
// folders, and the online server's export, may share one results folder: the
// recording numbers and the table are written under the folder's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "study_model/sidecar.h"

namespace study {

// Programs that share the results folder take turns: one at a time claims a
// recording number, writes the table or lets a participant in. Held only for
// that, and never passed on to the viewer.
class ResultsLock {
public:
    explicit ResultsLock(const std::filesystem::path& resultsFolder);
    ~ResultsLock();
    ResultsLock(const ResultsLock&) = delete;
    ResultsLock& operator=(const ResultsLock&) = delete;

private:
    int fd_ = -1;
};

// RESULTS/ID, created with its parents; throws StudyError when it cannot be.
std::filesystem::path makeParticipantFolder(const std::filesystem::path& resultsFolder, const std::string& participant);

// The files of a participant's folder named R#######.EXTENSION, in name order.
std::vector<std::filesystem::path> recordingFiles(const std::filesystem::path& participantFolder,
                                                  std::string_view extension);
// Whether the name is R####### with one of the extensions the results use
// (TRJ, json, png, pending).
bool isRecordingFileName(const std::string& name);

// Where the trial's files go in the participant's folder.
std::filesystem::path sidecarFile(const std::filesystem::path& participantFolder, const TrialSidecar& trial);
std::filesystem::path screenFile(const std::filesystem::path& participantFolder, const TrialSidecar& trial);

// The recording kept under trial.recording, its records counted and its
// SHA-256 set in trial: from bytes held in memory, or moved from the file the
// viewer wrote (renamed on one file system, else copied whole and only then
// removed; nothing to move when it is gone already, so that a finish that
// failed can be repeated). Without any recording kept, trial.sha256 stays
// null and so does the sidecar's "recording".
void keepRecording(const std::filesystem::path& participantFolder, TrialSidecar& trial,
                   std::span<const std::uint8_t> bytes);
void keepRecordingFile(const std::filesystem::path& participantFolder, TrialSidecar& trial,
                       const std::filesystem::path& written);
// What a trial that did not end normally kept (trial.complete false): the
// records of its recording in the participant's folder and the seconds
// they cover, each 0 without a recording. Nothing for a complete trial.
void noteKeptPart(const std::filesystem::path& participantFolder, TrialSidecar& trial);
// The sidecar's file as it is written: indented JSON and a newline.
std::string sidecarText(const TrialSidecar& trial);
void writeSidecar(const std::filesystem::path& participantFolder, const TrialSidecar& trial);
// Every sidecar of the participant's folder, by recording name. Throws
// StudyError naming a file that is not a sidecar of this form.
std::vector<TrialSidecar> readSidecars(const std::filesystem::path& participantFolder);

// A recording number of its own: the number after the last one claimed in
// the results folder (at first, the number after the highest recording name
// any participant has used), passing over those taken.
// Throws StudyError when the names are used up.
int claimRecordingNumber(const std::filesystem::path& resultsFolder, const std::function<bool(int)>& taken);
// The recording names are 8.3 and end here; a results folder that has used
// them all takes no more trials.
inline constexpr int lastRecordingNumber = 9'999'999;
// R#######.TRJ; throws StudyError for a number past the last.
std::string recordingName(int number);

// RESULTS/trials.csv: the sidecars' keys as columns, then the participant
// information as participant_NAME and the condition variables by their
// names, each the union over the table, sorted. The table keeps what it was
// made from (a stamp of the sidecars' places, sizes and times of change).
// The trial's row is added to the table as it was left when the table is
// unchanged since, its sidecar is the only one new since, the row sorts last
// and its columns are the table's; else the table is rebuilt whole from the
// sidecars, so that no row is lost or doubled.
void addToTrialTable(const std::filesystem::path& resultsFolder, const TrialSidecar& trial);
// Rebuilt whole from the sidecars: always, or only when the table is
// missing, not as it was left or the sidecars changed since. A sidecar that
// cannot be read is left out of the table; each such is returned as a
// message naming its file, also while the table stands.
std::vector<std::string> writeTrialTable(const std::filesystem::path& resultsFolder);
std::vector<std::string> checkTrialTable(const std::filesystem::path& resultsFolder);
// The columns every table has, which no condition variable may take, and
// the column of a participant field's answers.
std::vector<std::string> fixedTableColumns();
std::string infoColumnName(const std::string& field);
// The columns of an online study's trials: the link the participant came
// by and one per query parameter the study records. No condition variable
// may take them either.
inline constexpr const char* linkColumnName = "link";
std::string parameterColumnName(const std::string& parameter);

// The online export's list of the attempts that delivered no result.
inline constexpr const char* unfinishedAttemptsName = "unfinished_attempts.csv";
// The online export's log of what the study's admin did to participants
// and to the study, a change of the study accepted included.
inline constexpr const char* adminActionsName = "admin_actions.csv";
// The files the results folder keeps beside the participants' folders, which
// no participant's folder may take.
std::vector<std::string> resultsFolderFileNames();

// The whole file; throws StudyError when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);

}  // namespace study
