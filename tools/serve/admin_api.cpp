// The admin page's JSON: the study's overview (participants, attempts and
// results, complete and incomplete apart), one participant with each of
// their attempts and how it ended, and an attempt's recording and sidecar
// to download or replay. Every answer needs a sign-in; texts that came from
// participants go out as JSON strings, which the page shows as text only.
#include <algorithm>

#include "serve/admin_access.h"
#include "serve/export_tree.h"
#include "serve/http_answers.h"
#include "study_model/results_tree.h"
#include "study_model/trial_results.h"

namespace serve {
namespace {

using nlohmann::json;

json figure(const std::string& name, const json& value) { return {{"name", name}, {"value", value}}; }

json figuresOf(ServerContext& context, const Progress& progress) {
    std::int64_t complete = 0;
    std::int64_t incomplete = 0;
    for (const auto& [trial, results] : progress.resultsPerTrial) {
        complete += results.complete;
        incomplete += results.incomplete;
    }
    return json::array({
        figure("participants started", progress.participantsStarted),
        figure("in progress", progress.participantsInProgress),
        figure("completed", progress.participantsCompleted),
        figure("open sessions", progress.activeSessions),
        figure("complete results", complete),
        figure("incomplete results (cut off or failed, tried again)", incomplete),
        figure("attempts without a result", progress.incompleteAttempts),
        figure("visits turned away for their device (since the server started)", context.refusedVisits.counted()),
        figure("last activity", progress.lastActivity ? study::utcText(*progress.lastActivity) : "none yet"),
    });
}

json trialsOf(ServerContext& context, const Progress& progress) {
    json trials = json::array();
    for (const study::Trial& trial : context.study.trials) {
        const auto found = progress.resultsPerTrial.find(trial.number);
        const ResultCounts counts = found == progress.resultsPerTrial.end() ? ResultCounts{} : found->second;
        trials.push_back({{"trial", trial.number},
                          {"data_set", trial.dataSet},
                          {"complete_results", counts.complete},
                          {"incomplete_results", counts.incomplete}});
    }
    return trials;
}

void overview(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    const Progress progress = context.store.progress(context.clock.now());
    response.setHeader("Cache-Control", "no-store");
    answerJson(response, 200,
               {{"study", context.study.file.filename().string()},
                {"action_token", actionToken(*cookie(request, adminCookieName))},
                {"figures", figuresOf(context, progress)},
                {"trials", trialsOf(context, progress)}});
}

json participantJson(const Participant& participant) {
    return {{"id", participant.id},
            {"arrival", participant.arrivalNumber},
            {"created_at", study::utcText(participant.createdAt)},
            {"completed_at", participant.completedAt ? json(study::utcText(*participant.completedAt)) : json()},
            {"completion_code", participant.completionCode},
            {"parameters", participant.parameters},
            {"scripted", participant.scripted}};
}

json attemptJson(const AttemptRow& attempt) {
    return {{"attempt_id", attempt.attemptId},
            {"trial", attempt.trial},
            {"position", attempt.position},
            {"attempt", attempt.attempt},
            {"recording_name", study::recordingName(static_cast<int>(attempt.recordingNumber))},
            {"started_at", study::utcText(attempt.startedAt)},
            {"interrupted", attempt.interrupted},
            {"result", nullptr}};
}

json resultJson(const StoredResult& result, const Participant& participant) {
    const study::TrialSidecar sidecar = exportedSidecar(result, participant);
    json answer = attemptJson(result.attempt);
    answer["result"] = {{"complete", result.complete},
                        {"end_reason", sidecar.endReason ? study::endReasonName(*sidecar.endReason) : "under way"},
                        {"received_at", study::utcText(result.receivedAt)},
                        {"records", sidecar.records},
                        {"has_recording", result.recording.has_value()},
                        {"sidecar", json(sidecar)}};
    return answer;
}

// The participant with every attempt, by position and attempt; nothing when
// there is no such participant.
std::optional<json> participantRecord(ServerContext& context, const std::string& id) {
    std::optional<Participant> found;
    json attempts = json::array();
    const bool exists = context.store.exportParticipantRows(
        id, {[&](const Participant& participant) { found = participant; },
             [&](const StoredResult& result) { attempts.push_back(resultJson(result, *found)); },
             [&](const AttemptRow& attempt) { attempts.push_back(attemptJson(attempt)); }});
    if (!exists || !found) return std::nullopt;
    std::sort(attempts.begin(), attempts.end(), [](const json& a, const json& b) {
        return std::pair(a.at("position").get<int>(), a.at("attempt").get<int>()) <
               std::pair(b.at("position").get<int>(), b.at("attempt").get<int>());
    });
    return json{{"participant", participantJson(*found)},
                {"trial_count", found->plan.order.size()},
                {"attempts", std::move(attempts)}};
}

void showParticipant(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    const std::optional<json> record = participantRecord(context, queryValue(request, "id"));
    if (!record) return refuse(response, 404, "no_participant", "there is no participant of that id");
    response.setHeader("Cache-Control", "no-store");
    answerJson(response, 200, *record);
}

struct FoundResult {
    Participant participant;
    StoredResult result;
};

// The result of the participant's attempt named in the query.
std::optional<FoundResult> queriedResult(ServerContext& context, const Request& request) {
    const std::string attemptId = queryValue(request, "attempt");
    std::optional<Participant> participant;
    std::optional<StoredResult> found;
    context.store.exportParticipantRows(queryValue(request, "participant"),
                                        {[&](const Participant& given) { participant = given; },
                                         [&](const StoredResult& result) {
                                             if (result.attempt.attemptId == attemptId) found = result;
                                         },
                                         {}});
    if (!participant || !found) return std::nullopt;
    return FoundResult{*participant, std::move(*found)};
}

void answerDownload(Response& response, std::string bytes, const std::string& type, const std::string& name) {
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
    response.setContent(std::move(bytes), type);
}

void downloadRecording(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    const std::optional<FoundResult> found = queriedResult(context, request);
    if (!found || !found->result.recording) {
        return refuse(response, 404, "no_recording", "that attempt has no recording");
    }
    const std::vector<std::uint8_t>& bytes = *found->result.recording;
    answerDownload(response, std::string(bytes.begin(), bytes.end()), "application/octet-stream",
                   study::recordingName(static_cast<int>(found->result.attempt.recordingNumber)));
}

void downloadSidecar(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    const std::optional<FoundResult> found = queriedResult(context, request);
    if (!found) return refuse(response, 404, "no_result", "that attempt has no result");
    const study::TrialSidecar sidecar = exportedSidecar(found->result, found->participant);
    answerDownload(response, study::sidecarText(sidecar), "application/json; charset=utf-8",
                   study::sidecarFile("", sidecar).filename().string());
}

}  // namespace

std::vector<Route> adminApiRoutes(ServerContext& context) {
    const auto get = [&context](const char* path, RouteAction action) {
        return contextRoute(context, "GET", path, 0, action);
    };
    return {get("/admin/api/overview", overview), get("/admin/api/participant", showParticipant),
            get("/admin/api/recording", downloadRecording), get("/admin/api/sidecar", downloadSidecar)};
}

}  // namespace serve
