// The results of a study: each trial's recording with its sidecar in the
// participant's folder, and the table of all trials.
#include "study_model/trial_results.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "common/data_set_scan.h"
#include "common/safe_file.h"
#include "emulated_pc/devices/dos_names.h"
#include "study_model/participant_file.h"

namespace study {
namespace {

using nlohmann::json;

// Room kept free for a trial: a recording at the machine's default tick limit
// is 1.6 MB, and the sidecar, screen and table come on top.
constexpr std::uintmax_t roomForATrial = 4u << 20;

constexpr const char* refusedEnding = ".refused";

// Whether the name is one of the runner's hidden temporaries of a file of its
// own: ".NAME.RANDOM.tmp".
bool isOwnTemporary(const std::string& name) {
    constexpr std::string_view ending = ".tmp";
    if (name.size() < 2 + ending.size() || name[0] != '.' || !name.ends_with(ending)) {
        return false;
    }
    const std::string inner = name.substr(1, name.size() - 1 - ending.size());
    const std::size_t dot = inner.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string target = inner.substr(0, dot);
    return target == "order.json" || target == participantFileName || isRecordingFileName(target);
}

json pendingJson(const TrialRecord& r) {
    json pending = static_cast<const TrialSidecar&>(r);
    pending["recording"] = r.recording;
    pending["data_set_directory"] = r.dataSetDirectory.string();
    pending["viewer_ended"] = r.viewerEnded;
    pending["recording_failed"] = r.recordingFailed;
    return pending;
}

TrialRecord recordFrom(const json& j) {
    TrialRecord r;
    j.get_to(static_cast<TrialSidecar&>(r));
    if (j.contains("data_set_directory")) r.dataSetDirectory = j.at("data_set_directory").get<std::string>();
    if (j.contains("viewer_ended")) r.viewerEnded = j.at("viewer_ended").get<bool>();
    if (j.contains("recording_failed")) r.recordingFailed = j.at("recording_failed").get<bool>();
    return r;
}

TrialRecord readRecord(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = readFileBytes(file);
    const auto notARecord = [&](const char* problem) {
        return StudyError(file.string() + ": not a trial record this runner wrote (" + problem + ")");
    };
    try {
        return recordFrom(json::parse(bytes.begin(), bytes.end()));
    } catch (const json::exception& error) {
        throw notARecord(error.what());
    } catch (const StudyError& error) {  // a name the sidecar does not know
        throw notARecord(error.what());
    }
}

}  // namespace

std::optional<std::string> untrustedKey(const TrialRecord& record, const std::filesystem::path& pendingFile,
                                        const Study& study) {
    if (record.recording != pendingFile.stem().string() + ".TRJ") {
        return "recording";
    }
    if (record.trial < 1 || static_cast<std::size_t>(record.trial) > study.trials.size()) {
        return "trial";
    }
    const std::string named = pc::dosUpperCase(study.trials[static_cast<std::size_t>(record.trial - 1)].dataSet);
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::weakly_canonical(record.dataSetDirectory, error);
    for (const tool::DataSet& set : tool::scanDataSets(study.dataFolder).sets) {
        if (set.dosName == named && !error && std::filesystem::weakly_canonical(set.directory, error) == directory) {
            return std::nullopt;
        }
    }
    return "data_set_directory";
}

ParticipantFolder::ParticipantFolder(const std::filesystem::path& resultsFolder, const std::string& participant)
    : folder_(makeParticipantFolder(resultsFolder, participant)) {}

void ParticipantFolder::writePending(const TrialRecord& record) const {
    tool::writeFileSafely(folder_ / (std::filesystem::path(record.recording).stem().string() + ".pending"),
                          pendingJson(record).dump(2) + "\n");
}

std::vector<std::pair<std::filesystem::path, TrialRecord>> ParticipantFolder::pendingTrials() const {
    std::vector<std::pair<std::filesystem::path, TrialRecord>> records;
    for (const auto& file : recordingFiles(folder_, "pending")) {
        records.emplace_back(file, readRecord(file));
    }
    return records;
}

std::filesystem::path ParticipantFolder::setAside(const std::filesystem::path& pendingFile) const {
    std::filesystem::path aside = pendingFile;
    aside += refusedEnding;
    if (std::rename(pendingFile.c_str(), aside.c_str()) != 0) {
        throw StudyError("cannot set " + pendingFile.string() + " aside: " + std::strerror(errno));
    }
    return aside;
}

bool ParticipantFolder::holdsNumber(int number) const {
    const std::string stem = std::filesystem::path(recordingName(number)).stem().string();
    std::error_code error;
    for (const char* extension : {".TRJ", ".json", ".png", ".pending"}) {
        if (std::filesystem::exists(folder_ / (stem + extension), error)) {
            return true;
        }
    }
    return false;
}

void ParticipantFolder::removeLitter() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (isOwnTemporary(name)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
    for (const auto& screen : recordingFiles(folder_, "png")) {
        const std::string stem = screen.stem().string();
        if (!std::filesystem::exists(folder_ / (stem + ".json"), error) &&
            !std::filesystem::exists(folder_ / (stem + ".pending"), error)) {
            std::filesystem::remove(screen, error);
        }
    }
}

std::vector<TrialSidecar> ParticipantFolder::sidecars() const { return readSidecars(folder_); }

TrialRecord ParticipantFolder::finish(TrialRecord record) const {
    keepRecordingFile(folder_, record, record.dataSetDirectory / record.recording);
    if (!record.endReason) {
        // Cut off before the runner saw the viewer end, or kept by a runner
        // that did not write the reason: judged by what the pending file saw.
        record.endReason = !record.viewerEnded                            ? EndReason::killed
                           : record.recordingFailed || record.status != 0 ? EndReason::viewerFailed
                                                                          : EndReason::participant;
    }
    record.complete = endsComplete(*record.endReason);
    noteKeptPart(folder_, record);
    writeSidecar(folder_, record);
    std::error_code error;
    std::filesystem::remove(folder_ / (std::filesystem::path(record.recording).stem().string() + ".pending"), error);
    return record;
}

void requireRoom(const std::filesystem::path& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) {
        throw StudyError("cannot see how much room " + folder.string() + " has: " + std::strerror(errno));
    }
    const std::uintmax_t room = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
    if (room < roomForATrial) {
        throw StudyError(folder.string() + " has " + std::to_string(room / 1024) +
                         " KiB free, less than the 4096 KiB a trial's files may need");
    }
}

std::string utcNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return utcText(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string utcText(std::int64_t milliseconds) {
    const std::time_t seconds = milliseconds / 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

}  // namespace study
