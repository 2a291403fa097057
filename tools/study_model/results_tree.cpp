// The results folder: each trial's recording, sidecar and screen in the
// participant's folder, and the table of all trials.
#include "study_model/results_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "common/safe_file.h"
#include "common/sha256.h"
#include "common/staged_files.h"
#include "common/text_formats.h"
#include "interact/trajectory.h"
#include "study_model/recording_clock.h"
#include "study_model/result_schema.h"

namespace study {
namespace {

using nlohmann::json;

constexpr const char* tableName = "trials.csv";
// The table's size and time of change as it was left, its columns, the key
// of its last row, what sidecars it was made from and those it left out.
constexpr const char* tableStateName = ".trials.csv.state";
constexpr const char* lastNumberName = ".last-recording-number";
constexpr const char* infoColumnPrefix = "participant_";
constexpr const char* parameterColumnPrefix = "parameter_";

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

std::string stemOf(const TrialSidecar& trial) { return std::filesystem::path(trial.recording).stem().string(); }

void countAndHash(const std::filesystem::path& kept, TrialSidecar& trial) {
    trial.records = static_cast<long>(std::filesystem::file_size(kept) / trajectoryRecordBytes);
    trial.sha256 = tool::sha256OfFile(kept);
}

// What the table was made from: how many sidecars the participants' folders
// held, and a sum of a hash of each one's place, size and time of change, so
// that a sidecar added, removed or rewritten since is seen by a stat of each.
struct SidecarStamp {
    std::uint64_t count = 0;
    std::uint64_t sum = 0;

    void add(const std::filesystem::path& resultsFolder, const std::filesystem::path& sidecar) {
        struct stat status {};
        const std::string place = sidecar.lexically_relative(resultsFolder).generic_string();
        std::string text = place;
        if (::stat(sidecar.c_str(), &status) == 0) {
            text += "|" + std::to_string(status.st_size) + "|" + std::to_string(status.st_mtim.tv_sec) + "." +
                    std::to_string(status.st_mtim.tv_nsec);
        }
        const std::string digest =
            tool::sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        sum += std::stoull(digest.substr(0, 16), nullptr, 16);
        ++count;
    }
    bool operator==(const SidecarStamp&) const = default;
};

std::vector<std::filesystem::path> participantFolders(const std::filesystem::path& resultsFolder) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (const auto& participant : std::filesystem::directory_iterator(resultsFolder, error)) {
        if (participant.is_directory(error)) folders.push_back(participant.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

SidecarStamp sidecarStamp(const std::filesystem::path& resultsFolder) {
    SidecarStamp stamp;
    for (const std::filesystem::path& folder : participantFolders(resultsFolder)) {
        for (const std::filesystem::path& sidecar : recordingFiles(folder, "json")) stamp.add(resultsFolder, sidecar);
    }
    return stamp;
}

TrialSidecar readSidecarFile(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = readFileBytes(file);
    const auto notASidecar = [&](const char* problem) {
        return StudyError(file.string() + ": not a sidecar of this results folder (" + problem + ")");
    };
    try {
        return json::parse(bytes.begin(), bytes.end()).get<TrialSidecar>();
    } catch (const json::exception& error) {
        throw notASidecar(error.what());
    } catch (const StudyError& error) {  // a name the sidecar does not know
        throw notASidecar(error.what());
    }
}

std::int64_t highestNumberUsed(const std::filesystem::path& resultsFolder) {
    std::int64_t highest = 0;
    std::error_code error;
    for (const auto& participant : std::filesystem::directory_iterator(resultsFolder, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(participant.path(), error)) {
            if (const auto name = recordingFileName(entry.path().filename().string())) {
                highest = std::max<std::int64_t>(highest, name->number);
            }
        }
    }
    return highest;
}

std::optional<std::int64_t> lastClaimedNumber(const std::filesystem::path& resultsFolder) {
    std::ifstream in(resultsFolder / lastNumberName);
    std::int64_t number = 0;
    if (in >> number && number >= 0) {
        return number;
    }
    return std::nullopt;
}

// A sidecar's value as a field: text as it is, nothing for null.
std::string csvValue(const json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// What an online study kept with the trial beyond the fixed columns, by
// column: the link the participant came by, and each of the link's
// parameters the study records as parameter_NAME.
std::map<std::string, std::string> onlineColumnsOf(const TrialSidecar& trial) {
    if (trial.online.empty()) return {};
    const json online = json::parse(trial.online);
    std::map<std::string, std::string> columns;
    if (const json* link = valueAtPath(online, "link")) columns[linkColumnName] = csvValue(*link);
    const json* parameters = valueAtPath(online, "parameters");
    if (!parameters || !parameters->is_object()) return columns;
    for (const auto& [name, value] : parameters->items()) columns[parameterColumnName(name)] = csvValue(value);
    return columns;
}

// The table's columns past the fixed ones: the participant information,
// what an online study kept, and the condition variables that its rows give.
struct VariableColumns {
    std::set<std::string> info;
    std::set<std::string> online;
    std::set<std::string> vars;

    void addNamesOf(const TrialSidecar& trial) {
        for (const auto& [name, value] : trial.participantInfo) info.insert(name);
        for (const auto& [name, value] : onlineColumnsOf(trial)) online.insert(name);
        for (const auto& [name, value] : trial.vars) vars.insert(name);
    }
    bool holds(const VariableColumns& other) const {
        return std::includes(info.begin(), info.end(), other.info.begin(), other.info.end()) &&
               std::includes(online.begin(), online.end(), other.online.begin(), other.online.end()) &&
               std::includes(vars.begin(), vars.end(), other.vars.begin(), other.vars.end());
    }
};

std::string tableHeader(const VariableColumns& columns) {
    std::vector<std::string> names = fixedTableColumns();
    for (const std::string& name : columns.info) names.push_back(infoColumnName(name));
    names.insert(names.end(), columns.online.begin(), columns.online.end());
    names.insert(names.end(), columns.vars.begin(), columns.vars.end());
    return tool::csvRow(names);
}

std::string valueOf(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
}

std::string valueOf(const ParticipantAnswers& answers, const std::string& name) {
    const auto found = answers.find(name);
    return found == answers.end() ? std::string() : found->second.text();
}

std::string tableRow(const TrialSidecar& trial, const VariableColumns& columns) {
    const json row = trial;
    std::vector<std::string> fields;
    for (const ResultField* field : tableFields()) fields.push_back(csvValue(*valueAtPath(row, field->sidecarKey)));
    for (const std::string& name : columns.info) fields.push_back(valueOf(trial.participantInfo, name));
    const std::map<std::string, std::string> online = onlineColumnsOf(trial);
    for (const std::string& name : columns.online) fields.push_back(valueOf(online, name));
    for (const std::string& name : columns.vars) fields.push_back(valueOf(trial.vars, name));
    return tool::csvRow(fields);
}

// The order of the table's rows.
json sortKey(const TrialSidecar& trial) { return {{"start_time", trial.startTime}, {"screen", trial.screen}}; }

bool sortsBefore(const json& a, const json& b) {
    return std::tie(a["start_time"].get_ref<const std::string&>(), a["screen"].get_ref<const std::string&>()) <
           std::tie(b["start_time"].get_ref<const std::string&>(), b["screen"].get_ref<const std::string&>());
}

// The table's file as it is now, to be told from the table as it was left.
json tableStamp(const std::filesystem::path& table) {
    struct stat status {};
    if (::stat(table.c_str(), &status) != 0) {
        return nullptr;
    }
    return {{"size", status.st_size},
            {"modified_seconds", status.st_mtim.tv_sec},
            {"modified_nanoseconds", status.st_mtim.tv_nsec}};
}

// The table written, then what is needed to add to it later: when the state
// is lost or the table changed since, it is rebuilt.
// The table as it was left: the sort key of its last row (null for a table
// of no rows), its columns, the sidecars it was made from and the files it
// left out as no sidecars.
struct LeftTable {
    json lastRow;
    VariableColumns columns;
    SidecarStamp madeFrom;
    std::vector<std::string> leftOut;
};

void putTable(const std::filesystem::path& resultsFolder, const std::string& table, const LeftTable& left) {
    const std::filesystem::path file = resultsFolder / tableName;
    tool::writeFileSafely(file, table);
    json state = tableStamp(file);
    state["last_row"] = left.lastRow;
    state["fixed_columns"] = fixedTableColumns();
    state["info_columns"] = left.columns.info;
    state["online_columns"] = left.columns.online;
    state["var_columns"] = left.columns.vars;
    state["sidecar_count"] = left.madeFrom.count;
    state["sidecar_sum"] = left.madeFrom.sum;
    state["left_out"] = left.leftOut;
    tool::writeFileSafely(resultsFolder / tableStateName, state.dump() + "\n");
}

std::optional<LeftTable> tableAsLeft(const std::filesystem::path& resultsFolder) {
    std::ifstream in(resultsFolder / tableStateName);
    if (!in) {
        return std::nullopt;
    }
    try {
        const json state = json::parse(in);
        const json now = tableStamp(resultsFolder / tableName);
        for (const char* key : {"size", "modified_seconds", "modified_nanoseconds"}) {
            if (now.is_null() || state.at(key) != now.at(key)) {
                return std::nullopt;
            }
        }
        LeftTable left{state.at("last_row"), {}, {}, {}};
        if (!left.lastRow.is_null() &&
            !(left.lastRow.at("start_time").is_string() && left.lastRow.at("screen").is_string())) {
            return std::nullopt;
        }
        // A table left with other fixed columns, by a runner before they
        // were these, is rebuilt, so that no row is added under another
        // header; so is one left before it kept its columns.
        if (state.at("fixed_columns") != fixedTableColumns()) return std::nullopt;
        state.at("info_columns").get_to(left.columns.info);
        state.at("online_columns").get_to(left.columns.online);
        state.at("var_columns").get_to(left.columns.vars);
        // A table left before it kept what it was made from is rebuilt.
        state.at("sidecar_count").get_to(left.madeFrom.count);
        state.at("sidecar_sum").get_to(left.madeFrom.sum);
        state.at("left_out").get_to(left.leftOut);
        return left;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Rebuilt from every sidecar that can be read; one that cannot is left out
// and named, so that it stops no other participant.
std::vector<std::string> rebuildTable(const std::filesystem::path& resultsFolder) {
    std::vector<TrialSidecar> rows;
    LeftTable left{nullptr, {}, {}, {}};
    for (const std::filesystem::path& folder : participantFolders(resultsFolder)) {
        for (const std::filesystem::path& sidecar : recordingFiles(folder, "json")) {
            left.madeFrom.add(resultsFolder, sidecar);
            try {
                rows.push_back(readSidecarFile(sidecar));
            } catch (const StudyError& error) {
                left.leftOut.emplace_back(error.what());
            }
        }
    }
    std::sort(rows.begin(), rows.end(),
              [](const TrialSidecar& a, const TrialSidecar& b) { return sortsBefore(sortKey(a), sortKey(b)); });
    for (const TrialSidecar& row : rows) left.columns.addNamesOf(row);
    std::string table = tableHeader(left.columns);
    for (const TrialSidecar& row : rows) {
        table += tableRow(row, left.columns);
    }
    left.lastRow = rows.empty() ? json(nullptr) : sortKey(rows.back());
    putTable(resultsFolder, table, left);
    return left.leftOut;
}

}  // namespace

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

std::vector<std::string> resultsFolderFileNames() { return {tableName, unfinishedAttemptsName, adminActionsName}; }

std::filesystem::path makeParticipantFolder(const std::filesystem::path& resultsFolder,
                                            const std::string& participant) {
    std::filesystem::path folder = resultsFolder / participant;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        throw StudyError("cannot create the results folder " + folder.string() + ": " +
                         (error ? error.message() : "a file of that name is in the way"));
    }
    return folder;
}

std::vector<std::filesystem::path> recordingFiles(const std::filesystem::path& participantFolder,
                                                  std::string_view extension) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(participantFolder, error)) {
        const auto name = recordingFileName(entry.path().filename().string());
        if (name && name->extension == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool isRecordingFileName(const std::string& name) { return recordingFileName(name).has_value(); }

std::filesystem::path sidecarFile(const std::filesystem::path& participantFolder, const TrialSidecar& trial) {
    return participantFolder / (stemOf(trial) + ".json");
}

std::filesystem::path screenFile(const std::filesystem::path& participantFolder, const TrialSidecar& trial) {
    return participantFolder / trial.screen;
}

void keepRecording(const std::filesystem::path& participantFolder, TrialSidecar& trial,
                   std::span<const std::uint8_t> bytes) {
    const std::filesystem::path kept = participantFolder / trial.recording;
    tool::writeFileSafely(kept, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    countAndHash(kept, trial);
}

void keepRecordingFile(const std::filesystem::path& participantFolder, TrialSidecar& trial,
                       const std::filesystem::path& written) {
    const std::filesystem::path kept = participantFolder / trial.recording;
    std::error_code error;
    if (std::filesystem::exists(written, error) && std::rename(written.c_str(), kept.c_str()) != 0) {
        if (errno != EXDEV) {
            throw StudyError("cannot move " + written.string() + " to " + kept.string() + ": " + std::strerror(errno));
        }
        tool::StagedFiles staged(participantFolder);
        staged.add(trial.recording, readFileBytes(written));
        staged.commit();
        std::filesystem::remove(written);
    }
    if (std::filesystem::exists(kept, error)) {
        countAndHash(kept, trial);
    }
}

void noteKeptPart(const std::filesystem::path& participantFolder, TrialSidecar& trial) {
    trial.keptRecords.reset();
    trial.keptSeconds.reset();
    if (trial.complete) return;
    const std::vector<std::uint8_t> bytes =
        trial.sha256 ? readFileBytes(participantFolder / trial.recording) : std::vector<std::uint8_t>{};
    trial.keptRecords = static_cast<long>(bytes.size() / trajectoryRecordBytes);
    trial.keptSeconds = static_cast<double>(lastRecordTicks(bytes)) * tickSeconds();
}
std::string sidecarText(const TrialSidecar& trial) { return json(trial).dump(2) + "\n"; }

void writeSidecar(const std::filesystem::path& participantFolder, const TrialSidecar& trial) {
    tool::writeFileSafely(sidecarFile(participantFolder, trial), sidecarText(trial));
}

std::vector<TrialSidecar> readSidecars(const std::filesystem::path& participantFolder) {
    std::vector<TrialSidecar> sidecars;
    for (const auto& file : recordingFiles(participantFolder, "json")) {
        sidecars.push_back(readSidecarFile(file));
    }
    return sidecars;
}

int claimRecordingNumber(const std::filesystem::path& resultsFolder, const std::function<bool(int)>& taken) {
    const ResultsLock lock(resultsFolder);
    const std::optional<std::int64_t> last = lastClaimedNumber(resultsFolder);
    std::int64_t number =
        std::min<std::int64_t>(last ? *last : highestNumberUsed(resultsFolder), lastRecordingNumber) + 1;
    while (number <= lastRecordingNumber && taken(static_cast<int>(number))) {
        ++number;
    }
    if (number > lastRecordingNumber) {
        throw StudyError(resultsFolder.string() + " has used every recording name, R0000001 to R" +
                         std::to_string(lastRecordingNumber) + "; keep further trials in a new results folder");
    }
    tool::writeFileSafely(resultsFolder / lastNumberName, std::to_string(number) + "\n");
    return static_cast<int>(number);
}

std::vector<std::string> fixedTableColumns() {
    std::vector<std::string> names;
    for (const ResultField* field : tableFields()) names.emplace_back(field->column);
    return names;
}

std::string infoColumnName(const std::string& field) { return infoColumnPrefix + field; }

std::string parameterColumnName(const std::string& parameter) { return parameterColumnPrefix + parameter; }

std::string recordingName(int number) {
    if (number < 0 || number > lastRecordingNumber) {
        throw StudyError("recording number " + std::to_string(number) + " has no 8.3 name: they end at R" +
                         std::to_string(lastRecordingNumber));
    }
    char name[16];
    std::snprintf(name, sizeof name, "R%07d.TRJ", number);
    return name;
}

void addToTrialTable(const std::filesystem::path& resultsFolder, const TrialSidecar& trial) {
    const ResultsLock lock(resultsFolder);
    const json key = sortKey(trial);
    std::optional<LeftTable> left = tableAsLeft(resultsFolder);
    VariableColumns names;
    names.addNamesOf(trial);
    // Added as a row only when the one new sidecar since the table was made
    // is this trial's.
    const std::filesystem::path participantFolder = resultsFolder / trial.participant;
    SidecarStamp expected = left ? left->madeFrom : SidecarStamp{};
    expected.add(resultsFolder, sidecarFile(participantFolder, trial));
    if (!left || (!left->lastRow.is_null() && sortsBefore(key, left->lastRow)) || !left->columns.holds(names) ||
        expected != sidecarStamp(resultsFolder)) {
        rebuildTable(resultsFolder);
        return;
    }
    const std::vector<std::uint8_t> table = readFileBytes(resultsFolder / tableName);
    left->lastRow = key;
    left->madeFrom = expected;
    putTable(resultsFolder, std::string(table.begin(), table.end()) + tableRow(trial, left->columns), *left);
}

std::vector<std::string> writeTrialTable(const std::filesystem::path& resultsFolder) {
    const ResultsLock lock(resultsFolder);
    return rebuildTable(resultsFolder);
}

std::vector<std::string> checkTrialTable(const std::filesystem::path& resultsFolder) {
    const ResultsLock lock(resultsFolder);
    const std::optional<LeftTable> left = tableAsLeft(resultsFolder);
    if (!left || left->madeFrom != sidecarStamp(resultsFolder)) {
        return rebuildTable(resultsFolder);
    }
    return left->leftOut;
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw StudyError(file.string() + ": cannot read");
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace study
