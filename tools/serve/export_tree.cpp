#include "serve/export_tree.h"

#include <nlohmann/json.hpp>
#include <span>

#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "study_model/order_file.h"
#include "study_model/results_tree.h"
#include "study_model/trial_screens.h"

namespace serve {
namespace {

using nlohmann::json;

template <typename Value>
std::optional<Value> optionalAt(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return found->get<Value>();
}

std::string stemOf(const std::string& recordingName) { return std::filesystem::path(recordingName).stem().string(); }

// The sidecar of a result, from the page's body and the server's facts.
study::TrialSidecar sidecarOf(const StoredResult& result, const json& body, const Participant& participant) {
    const json& facts = body.at("server");
    study::TrialSidecar sidecar;
    sidecar.participant = participant.id;
    sidecar.trial = body.at("trial").get<int>();
    sidecar.attempt = body.at("attempt").get<int>();
    sidecar.position = body.at("position").get<int>();
    sidecar.dataSet = body.at("data_set").get<std::string>();
    sidecar.dataSetNumber = body.at("data_set_number").get<int>();
    if (!facts.at("tile_size").is_null()) {
        sidecar.tileWidth = facts.at("tile_size").at("width").get<int>();
        sidecar.tileHeight = facts.at("tile_size").at("height").get<int>();
    }
    const json& viewport = body.at("viewport");
    sidecar.viewport = {viewport.at("width").get<int>(), viewport.at("height").get<int>(), viewport.at("x").get<int>(),
                        viewport.at("y").get<int>()};
    sidecar.options = body.at("options").get<std::vector<std::string>>();
    sidecar.mode = body.at("mode") == "replay" ? study::TrialMode::replay : study::TrialMode::explore;
    // The name the server gave the attempt, whatever the body says, so that
    // no result can take another's files.
    const std::string name = study::recordingName(static_cast<int>(result.attempt.recordingNumber));
    sidecar.screen = stemOf(name) + ".png";
    sidecar.startTime = body.at("start_time").get<std::string>();
    sidecar.endTime = body.at("end_time").get<std::string>();
    sidecar.durationSeconds = body.at("duration_seconds").get<double>();
    sidecar.status = optionalAt<int>(body, "status");
    sidecar.records = body.at("records").get<long>();
    sidecar.sha256 = optionalAt<std::string>(body, "sha256");
    sidecar.recording = name;
    sidecar.complete = body.at("complete").get<bool>();
    sidecar.endReason = study::endReasonNamed(body.at("end_reason").get<std::string>());
    sidecar.recordingStart = facts.at("recording_start") == "participant" ? study::RecordingStart::participant
                                                                          : study::RecordingStart::trial;
    if (sidecar.recordingStart == study::RecordingStart::trial) sidecar.secondsBeforeRecording = 0.0;
    sidecar.instructionsSeconds = optionalAt<double>(body, "instructions_seconds");
    sidecar.timeLimitSeconds = optionalAt<double>(facts, "time_limit_seconds");
    sidecar.shownSeconds = optionalAt<double>(body, "shown_seconds");
    sidecar.shownRecords = optionalAt<long>(body, "shown_records");
    sidecar.vars = facts.at("vars").get<std::map<std::string, std::string>>();
    sidecar.group = optionalAt<std::string>(facts, "group");
    json online = json{{"result_id", result.resultId},         {"attempt_id", body.at("attempt_id")},
                       {"received_at", result.receivedAt},     {"exit_code", body.at("exit_code")},
                       {"messages", body.at("messages")},      {"parameters", body.at("parameters")},
                       {"user_agent", body.at("user_agent")},  {"window", body.at("window")},
                       {"tick_delays", body.at("tick_delays")}};
    if (participant.scripted) online["scripted"] = true;
    sidecar.online = online.dump();
    return sidecar;
}

// A participant's folder filled result by result, with the writer that
// mosaic-study keeps its trials with.
class ParticipantExport {
public:
    // groupArrival: how many participants of the same group arrived before,
    // the row of a Latin square that the order was drawn with.
    ParticipantExport(const std::filesystem::path& root, const Participant& participant, int groupArrival)
        : folder_(study::makeParticipantFolder(root, participant.id)), participant_(participant) {
        study::ParticipantPlan plan = participant.plan;
        plan.arrival = groupArrival;
        study::writePlan(folder_, plan);
    }

    void add(const StoredResult& result) {
        const json body = json::parse(result.body);
        study::TrialSidecar sidecar = sidecarOf(result, body, participant_);
        if (result.recording) study::keepRecording(folder_, sidecar, *result.recording);
        study::Trial trial;
        trial.viewport = sidecar.viewport;
        trial.mode = sidecar.mode;
        const presentation::TrialPosition place{sidecar.position, body.at("server").at("trial_count").get<int>()};
        const bool recordingStartsOff = sidecar.recordingStart == study::RecordingStart::participant;
        study::writeScreenPng(study::screenFile(folder_, sidecar),
                              study::controllingScreen(trial, place, recordingStartsOff));
        study::writeSidecar(folder_, sidecar);
    }

private:
    std::filesystem::path folder_;
    const Participant& participant_;
};

std::string utcText(UtcMilliseconds milliseconds) {
    const std::time_t seconds = milliseconds / 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

void refuseFilledFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error)) {
        throw tool::InputError(folder.string() + " is not empty: the export goes into a new or empty folder");
    }
    std::filesystem::create_directories(folder, error);
    if (error) throw tool::InputError("cannot create " + folder.string() + ": " + error.message());
}

}  // namespace

void writeExportTree(ResultStore& store, const std::filesystem::path& folder, bool withScripted) {
    refuseFilledFolder(folder);
    std::unique_ptr<ParticipantExport> current;
    std::map<std::optional<std::string>, int> arrivalsInGroup;
    std::string unfinished = tool::csvRow({"participant", "trial", "position", "attempt", "recording", "start_time"});
    store.exportRows({
        [&](const Participant& participant) {
            // A scripted participant left out still took its row of the
            // Latin square: the count goes on.
            const int before = arrivalsInGroup[participant.plan.group]++;
            current = participant.scripted && !withScripted
                          ? nullptr
                          : std::make_unique<ParticipantExport>(folder, participant, before);
        },
        [&](const StoredResult& result) {
            if (current) current->add(result);
        },
        [&](const AttemptRow& attempt) {
            if (!current) return;
            unfinished += tool::csvRow({attempt.participant, std::to_string(attempt.trial),
                                        std::to_string(attempt.position), std::to_string(attempt.attempt),
                                        study::recordingName(static_cast<int>(attempt.recordingNumber)),
                                        utcText(attempt.startedAt)});
        },
    });
    tool::writeFileSafely(folder / study::unfinishedAttemptsName, unfinished);
    study::writeTrialTable(folder);
}

}  // namespace serve
