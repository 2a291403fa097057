#include "serve/export_tree.h"

#include <nlohmann/json.hpp>
#include <span>

#include "common/safe_file.h"
#include "common/text_formats.h"
#include "common/tool_error.h"
#include "study_model/order_file.h"
#include "study_model/participant_file.h"
#include "study_model/result_schema.h"
#include "study_model/results_tree.h"
#include "study_model/trial_results.h"
#include "study_model/trial_screens.h"

namespace serve {
namespace {

using nlohmann::json;

// Drops the folder and the last extension: "R0000012.TRJ" gives "R0000012", from which the screen
// becomes "R0000012.png".
std::string stemOf(const std::string& recordingName) { return std::filesystem::path(recordingName).stem().string(); }

// participant.json as mosaic-study keeps it, with what the online study adds:
// the link they came by, and the code once they completed. The trials are
// those of the design they began under, or that an accepted change of the
// study moved them to; a database from before designs were kept has none.
study::ParticipantFile participantFile(const Participant& participant) {
    study::ParticipantFile file;
    file.participant = participant.id;
    if (participant.design) file.fingerprint = json::parse(*participant.design).get<study::StudyFingerprint>();
    file.info = participant.info;
    file.group = participant.plan.group;
    // Only those who began are exported, each with their arrival.
    file.arrival = participant.arrival.value_or(study::Arrival{}).number;
    file.groupArrival = participant.arrival.value_or(study::Arrival{}).groupNumber;
    file.online = study::OnlineArrival{
        participant.link, participant.completedAt ? std::optional(participant.completionCode) : std::nullopt};
    return file;
}

// A participant's folder filled result by result, with the writer that
// mosaic-study keeps its trials with.
class ParticipantExport {
public:
    ParticipantExport(const std::filesystem::path& root, const Participant& participant, const WrittenFile& written)
        : folder_(study::makeParticipantFolder(root, participant.id)), participant_(participant), written_(written) {
        study::writePlan(folder_, participant.plan);
        written_(study::planFile(folder_));
        study::writeParticipantFile(folder_, participantFile(participant));
        written_(folder_ / study::participantFileName);
    }

    void add(const StoredResult& result) {
        const json body = json::parse(result.body);
        study::TrialSidecar sidecar = exportedSidecar(result, participant_);
        if (result.recording) study::keepRecording(folder_, sidecar, *result.recording);
        study::Trial trial;
        trial.viewport = sidecar.viewport;
        trial.mode = sidecar.mode;
        const presentation::TrialPosition place{sidecar.position, body.at("server").at("trial_count").get<int>()};
        const bool recordingStartsOff = sidecar.recordingStart == study::RecordingStart::participant;
        study::writeScreenPng(study::screenFile(folder_, sidecar),
                              study::controllingScreen(trial, place, recordingStartsOff));
        study::noteKeptPart(folder_, sidecar);
        study::writeSidecar(folder_, sidecar);
        if (result.recording) written_(folder_ / sidecar.recording);
        written_(study::screenFile(folder_, sidecar));
        written_(study::sidecarFile(folder_, sidecar));
    }

private:
    std::filesystem::path folder_;
    const Participant& participant_;
    const WrittenFile& written_;
};

// What the admin did to participants and to the study; failed sign-ins are
// the server's own business and stay in the database.
std::string adminActionsTable(ResultStore& store) {
    std::string table = tool::csvRow({"time", "action", "participant", "reason"});
    for (const LoggedAction& logged : store.adminLog()) {
        if (logged.action == AdminAction::failedSignIn) continue;
        table += tool::csvRow(
            {study::utcText(logged.at), adminActionName(logged.action), logged.participant, logged.reason});
    }
    return table;
}

// What became of an attempt without a result, by the page's last word on
// it: never_started (no word: it stayed at its instructions), cut_off (it
// ran, with the records of the last word, and the page never reported its
// end), never_sent (it ended, its result waits in the participant's browser
// or was lost with it), refused_too_large (its result is larger than the
// study takes and waits in the browser).
std::string unfinishedRow(const AttemptRow& attempt) {
    std::vector<std::string> fields{attempt.participant,
                                    std::to_string(attempt.trial),
                                    std::to_string(attempt.position),
                                    std::to_string(attempt.attempt),
                                    study::recordingName(static_cast<int>(attempt.recordingNumber)),
                                    study::utcText(attempt.startedAt)};
    if (!attempt.note) {
        fields.insert(fields.end(), {"never_started", "", "", ""});
        return tool::csvRow(fields);
    }
    const AttemptNote& note = *attempt.note;
    const bool ran = note.stage == AttemptStage::running;
    fields.insert(fields.end(), {ran                                 ? "cut_off"
                                 : note.stage == AttemptStage::ended ? "never_sent"
                                                                     : "refused_too_large",
                                 std::to_string(note.records), ran ? "" : std::to_string(note.resultBytes),
                                 study::utcText(attempt.notedAt)});
    return tool::csvRow(fields);
}

void refuseFilledFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error)) {
        throw tool::InputError(folder.string() + " is not empty: the export goes into a new or empty folder");
    }
    // No error when the folder is already there, so an existing empty folder passes as well as a
    // new one.
    std::filesystem::create_directories(folder, error);
    if (error) throw tool::InputError("cannot create " + folder.string() + ": " + error.message());
}

}  // namespace

study::TrialSidecar exportedSidecar(const StoredResult& result, const Participant& participant) {
    const json body = json::parse(result.body);
    const std::string name = study::recordingName(static_cast<int>(result.attempt.recordingNumber));
    const json code = participant.completedAt ? json(participant.completionCode) : json(nullptr);
    json stored = {{"recording", name},
                   {"screen", stemOf(name) + ".png"},
                   {"online", {{"received_at", result.receivedAt}}},
                   {"completion_code", code},
                   {"participant_info", participant.info}};
    if (participant.link) stored["online"]["link"] = *participant.link;
    if (participant.scripted) stored["online"]["scripted"] = true;
    return study::onlineSidecar(body, stored);
}

void writeExportTree(ResultStore& store, const std::filesystem::path& folder, const ExportChoice& choice,
                     const WrittenFile& written) {
    const WrittenFile told = written ? written : [](const std::filesystem::path&) {};
    refuseFilledFolder(folder);
    std::unique_ptr<ParticipantExport> current;
    std::string unfinished = tool::csvRow({"participant", "trial", "position", "attempt", "recording", "start_time",
                                           "state", "records", "result_bytes", "last_word_time"});
    store.exportRows({
                         [&](const Participant& participant) {
                             current = participant.scripted && !choice.withScripted
                                           ? nullptr
                                           : std::make_unique<ParticipantExport>(folder, participant, told);
                         },
                         [&](const StoredResult& result) {
                             if (current) current->add(result);
                         },
                         [&](const AttemptRow& attempt) {
                             if (current) unfinished += unfinishedRow(attempt);
                         },
                     },
                     choice.withExcluded);
    tool::writeFileSafely(folder / study::unfinishedAttemptsName, unfinished);
    tool::writeFileSafely(folder / study::adminActionsName, adminActionsTable(store));
    study::writeTrialTable(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) told(entry.path());
    }
}

}  // namespace serve
