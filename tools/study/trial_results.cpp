// The results of a study: each trial's recording with its sidecar in the
// participant's folder, and the table of all trials.
#include "study/trial_results.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/data_set_scan.h"
#include "common/participant_file.h"
#include "common/safe_file.h"
#include "common/sha256.h"
#include "common/staged_files.h"
#include "common/text_formats.h"
#include "emulated_pc/devices/dos_names.h"

namespace study {
namespace {

using nlohmann::json;

// Room kept free for a trial: a recording at the machine's default tick limit
// is 1.6 MB, and the sidecar, screen and table come on top.
constexpr std::uintmax_t roomForATrial = 4u << 20;

constexpr const char* tableName = "trials.csv";
// The table's size and time of change as the runner left it, and the key of
// its last row.
constexpr const char* tableStateName = ".trials.csv.state";
constexpr const char* lastNumberName = ".last-recording-number";
// Appended to the whole name, so "A.pending" becomes "A.pending.refused" and no longer has the
// extension pendingTrials asks for.
constexpr const char* refusedEnding = ".refused";

// A file of the results that belongs to a recording: R#######.TRJ, or its
// sidecar, screen or pending trial with the same number.
struct RecordingFileName {
    int number = 0;
    std::string extension;
};

std::optional<RecordingFileName> recordingFileName(const std::string& name) {
    constexpr std::size_t digits = 7;
    if (name.size() < digits + 2 || name[0] != 'R' || name[digits + 1] != '.') {
        return std::nullopt;
    }
    RecordingFileName file;
    for (std::size_t k = 1; k <= digits; ++k) {
        if (name[k] < '0' || name[k] > '9') {
            return std::nullopt;
        }
        file.number = file.number * 10 + (name[k] - '0');
    }
    file.extension = name.substr(digits + 2);
    for (const char* extension : {"TRJ", "json", "png", "pending"}) {
        if (file.extension == extension) {
            return file;
        }
    }
    return std::nullopt;
}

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
    return target == "order.json" || target == participantFileName || recordingFileName(target).has_value();
}

// Without what only the pending file keeps.
json sidecarJson(const TrialRecord& record) { return static_cast<const TrialSidecar&>(record); }

json pendingJson(const TrialRecord& r) {
    json pending = sidecarJson(r);
    pending["recording"] = r.recording;
    pending["data_set_directory"] = r.dataSetDirectory.string();
    pending["viewer_ended"] = r.viewerEnded;
    pending["recording_failed"] = r.recordingFailed;
    return pending;
}

// The three keys beyond the sidecar are optional: a file without them gives an empty directory and
// two false flags.
TrialRecord recordFrom(const json& j) {
    TrialRecord r;
    j.get_to(static_cast<TrialSidecar&>(r));
    if (j.contains("data_set_directory")) r.dataSetDirectory = j.at("data_set_directory").get<std::string>();
    if (j.contains("viewer_ended")) r.viewerEnded = j.at("viewer_ended").get<bool>();
    if (j.contains("recording_failed")) r.recordingFailed = j.at("recording_failed").get<bool>();
    return r;
}

TrialRecord readRecord(const std::filesystem::path& file) {
    // Read outside the try block, so a failure to read keeps its own error. Broken JSON and fields
    // that are absent or of the wrong type both become a StudyError that names the file.
    const std::vector<std::uint8_t> bytes = readFileBytes(file);
    try {
        return recordFrom(json::parse(bytes.begin(), bytes.end()));
    } catch (const json::exception& error) {
        throw StudyError(file.string() + ": not a trial record this runner wrote (" + error.what() + ")");
    }
}

std::vector<std::filesystem::path> filesEnding(const std::filesystem::path& folder, const std::string& extension) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = recordingFileName(entry.path().filename().string());
        if (name && name->extension == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Into the participant's folder: renamed when both lie on one file system,
// else copied there whole and only then removed from the data set.
void moveRecording(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throw StudyError("cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
    }
    tool::StagedFiles staged(to.parent_path());
    staged.add(to.filename().string(), readFileBytes(from));
    staged.commit();
    std::filesystem::remove(from);
}

// A sidecar's value as a field: text as it is, nothing for null.
std::string csvValue(const json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

}  // namespace

std::optional<std::string> untrustedKey(const TrialRecord& record, const std::filesystem::path& pendingFile,
                                        const Study& study) {
    // For "A.pending" the recording has to be "A.TRJ". This also rules out a name with a path in
    // it, which matters because finish joins the name to a directory.
    if (record.recording != pendingFile.stem().string() + ".TRJ") {
        return "recording";
    }
    // Trial numbers start at 1. The range has to be checked before the number is used as an index
    // below.
    if (record.trial < 1 || static_cast<std::size_t>(record.trial) > study.trials.size()) {
        return "trial";
    }
    const std::string named = pc::dosUpperCase(study.trials[static_cast<std::size_t>(record.trial - 1)].dataSet);
    std::error_code error;
    // Resolves symbolic links and ".." so that two spellings of one directory compare equal.
    const std::filesystem::path directory = std::filesystem::weakly_canonical(record.dataSetDirectory, error);
    for (const tool::DataSet& set : tool::scanDataSets(study.dataFolder).sets) {
        // Both the name and the directory have to match. If the record's directory could not be
        // resolved, error is set and no set is accepted, so an empty path cannot pass as a match.
        if (set.dosName == named && !error && std::filesystem::weakly_canonical(set.directory, error) == directory) {
            return std::nullopt;
        }
    }
    return "data_set_directory";
}

ResultsLock::ResultsLock(const std::filesystem::path& resultsFolder) {
    const std::filesystem::path file = resultsFolder / ".mosaic-study.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw StudyError("cannot write in the results folder " + resultsFolder.string() + ": " + std::strerror(errno));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const std::string why = std::strerror(errno);
            ::close(fd_);
            throw StudyError("cannot lock the results folder " + resultsFolder.string() + ": " + why);
        }
    }
}

ResultsLock::~ResultsLock() { ::close(fd_); }

ParticipantFolder::ParticipantFolder(const std::filesystem::path& resultsFolder, const std::string& participant)
    : folder_(resultsFolder / participant) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_)) {
        throw StudyError("cannot create the results folder " + folder_.string() + ": " +
                         (error ? error.message() : "a file of that name is in the way"));
    }
}

void ParticipantFolder::writePending(const TrialRecord& record) const {
    // The file takes the recording's stem, the same link between the two names that untrustedKey
    // checks.
    tool::writeFileSafely(folder_ / (std::filesystem::path(record.recording).stem().string() + ".pending"),
                          pendingJson(record).dump(2) + "\n");
}

std::vector<std::pair<std::filesystem::path, TrialRecord>> ParticipantFolder::pendingTrials() const {
    std::vector<std::pair<std::filesystem::path, TrialRecord>> records;
    for (const auto& file : filesEnding(folder_, "pending")) {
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

// A single leftover with any of these four endings makes the number count as taken, so a new trial
// that asks first does not write over an earlier one's files. A file set aside as
// ".pending.refused" does not count.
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
    for (const auto& screen : filesEnding(folder_, "png")) {
        const std::string stem = screen.stem().string();
        if (!std::filesystem::exists(folder_ / (stem + ".json"), error) &&
            !std::filesystem::exists(folder_ / (stem + ".pending"), error)) {
            std::filesystem::remove(screen, error);
        }
    }
}

std::vector<TrialRecord> ParticipantFolder::sidecars() const {
    std::vector<TrialRecord> records;
    for (const auto& file : filesEnding(folder_, "json")) {
        records.push_back(readRecord(file));
    }
    return records;
}

TrialRecord ParticipantFolder::finish(TrialRecord record) const {
    const std::string stem = std::filesystem::path(record.recording).stem().string();
    const std::filesystem::path kept = folder_ / record.recording;
    const std::filesystem::path written = record.dataSetDirectory / record.recording;
    std::error_code error;
    if (std::filesystem::exists(written, error)) {
        moveRecording(written, kept);
    }
    if (std::filesystem::exists(kept, error)) {
        record.records = static_cast<long>(std::filesystem::file_size(kept) / 8);
        record.sha256 = tool::sha256OfFile(kept);
    }
    record.complete = record.viewerEnded && !record.recordingFailed && record.status == 0;
    tool::writeFileSafely(folder_ / (stem + ".json"), sidecarJson(record).dump(2) + "\n");
    std::filesystem::remove(folder_ / (stem + ".pending"), error);
    return record;
}

namespace {

int highestNumberUsed(const std::filesystem::path& resultsFolder) {
    int highest = 0;
    std::error_code error;
    for (const auto& participant : std::filesystem::directory_iterator(resultsFolder, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(participant.path(), error)) {
            if (const auto name = recordingFileName(entry.path().filename().string())) {
                highest = std::max(highest, name->number);
            }
        }
    }
    return highest;
}

std::optional<int> lastClaimedNumber(const std::filesystem::path& resultsFolder) {
    std::ifstream in(resultsFolder / lastNumberName);
    int number = 0;
    if (in >> number && number >= 0) {
        return number;
    }
    return std::nullopt;
}

// The table's file as it is now, to be told from the table as the runner left it.
json tableStamp(const std::filesystem::path& table) {
    struct stat status {};
    if (::stat(table.c_str(), &status) != 0) {
        return nullptr;
    }
    return {{"size", status.st_size},
            {"modified_seconds", status.st_mtim.tv_sec},
            {"modified_nanoseconds", status.st_mtim.tv_nsec}};
}

bool startsBefore(const json& a, const json& b) {
    return std::tie(a["start_time"].get_ref<const std::string&>(), a["screen"].get_ref<const std::string&>()) <
           std::tie(b["start_time"].get_ref<const std::string&>(), b["screen"].get_ref<const std::string&>());
}

std::string tableHeader() {
    return tool::csvRow({"participant", "trial", "data_set", "data_set_number", "mode", "start_time",
                         "duration_seconds", "status", "records", "sha256", "recording", "complete", "tile_width",
                         "tile_height", "viewport_width", "viewport_height", "viewport_x", "viewport_y"});
}

std::string tableRow(const json& row) {
    std::vector<std::string> fields;
    fields.reserve(18);
    for (const char* column : {"participant", "trial", "data_set", "data_set_number", "mode", "start_time",
                               "duration_seconds", "status", "records", "sha256", "recording", "complete"}) {
        fields.push_back(csvValue(row[column]));
    }
    const json& tile = row["tile_size"];
    const json& view = row["viewport"];
    for (const json& value : {tile["width"], tile["height"], view["width"], view["height"], view["x"], view["y"]}) {
        fields.push_back(csvValue(value));
    }
    return tool::csvRow(fields);
}

// The table written, then what the runner needs to add to it later: when the
// state is lost or the table changed since, it is rebuilt.
void putTable(const std::filesystem::path& resultsFolder, const std::string& table, const json& lastRow) {
    const std::filesystem::path file = resultsFolder / tableName;
    tool::writeFileSafely(file, table);
    json state = tableStamp(file);
    state["last_row"] =
        lastRow.is_null() ? json(nullptr) : json{{"start_time", lastRow["start_time"]}, {"screen", lastRow["screen"]}};
    tool::writeFileSafely(resultsFolder / tableStateName, state.dump() + "\n");
}

// The sort key of the table's last row (null for a table of no rows) when the
// table is still as the runner left it.
std::optional<json> lastRowAsLeft(const std::filesystem::path& resultsFolder) {
    std::ifstream in(resultsFolder / tableStateName);
    if (!in) {
        return std::nullopt;
    }
    try {
        json state = json::parse(in);
        const json now = tableStamp(resultsFolder / tableName);
        for (const char* key : {"size", "modified_seconds", "modified_nanoseconds"}) {
            if (now.is_null() || state.at(key) != now.at(key)) {
                return std::nullopt;
            }
        }
        const json& last = state.at("last_row");
        if (!last.is_null() && !(last.at("start_time").is_string() && last.at("screen").is_string())) {
            return std::nullopt;
        }
        return last;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void rebuildTable(const std::filesystem::path& resultsFolder) {
    std::vector<json> rows;
    std::error_code error;
    for (const auto& participant : std::filesystem::directory_iterator(resultsFolder, error)) {
        if (participant.is_directory(error)) {
            for (const auto& file : filesEnding(participant.path(), "json")) {
                rows.push_back(sidecarJson(readRecord(file)));
            }
        }
    }
    std::sort(rows.begin(), rows.end(), startsBefore);
    std::string table = tableHeader();
    for (const json& row : rows) {
        table += tableRow(row);
    }
    putTable(resultsFolder, table, rows.empty() ? json(nullptr) : rows.back());
}

}  // namespace

int claimRecordingNumber(const std::filesystem::path& resultsFolder, const std::function<bool(int)>& taken) {
    const ResultsLock lock(resultsFolder);
    const std::optional<int> last = lastClaimedNumber(resultsFolder);
    int number = (last ? *last : highestNumberUsed(resultsFolder)) + 1;
    while (taken(number)) {
        ++number;
    }
    tool::writeFileSafely(resultsFolder / lastNumberName, std::to_string(number) + "\n");
    return number;
}

std::string recordingName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "R%07d.TRJ", number);
    return name;
}

void addToTrialTable(const std::filesystem::path& resultsFolder, const TrialRecord& record) {
    const ResultsLock lock(resultsFolder);
    const json row = sidecarJson(record);
    const std::optional<json> lastRow = lastRowAsLeft(resultsFolder);
    if (!lastRow || (!lastRow->is_null() && startsBefore(row, *lastRow))) {
        rebuildTable(resultsFolder);
        return;
    }
    const std::vector<std::uint8_t> table = readFileBytes(resultsFolder / tableName);
    putTable(resultsFolder, std::string(table.begin(), table.end()) + tableRow(row), row);
}

void writeTrialTable(const std::filesystem::path& resultsFolder) {
    const ResultsLock lock(resultsFolder);
    rebuildTable(resultsFolder);
}

void checkTrialTable(const std::filesystem::path& resultsFolder) {
    const ResultsLock lock(resultsFolder);
    if (!lastRowAsLeft(resultsFolder)) {
        rebuildTable(resultsFolder);
    }
}

void requireRoom(const std::filesystem::path& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) {
        throw StudyError("cannot see how much room " + folder.string() + " has: " + std::strerror(errno));
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // first so that the product is computed in the wide type. With 1000 blocks of 4096 bytes the
    // room is 4,096,000 bytes, below the 4,194,304 needed, and is reported as 4000 KiB.
    const std::uintmax_t room = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
    if (room < roomForATrial) {
        throw StudyError(folder.string() + " has " + std::to_string(room / 1024) +
                         " KiB free, less than the 4096 KiB a trial's files may need");
    }
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw StudyError(file.string() + ": cannot read");
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace study
