// The admin page's JSON: the study's overview (participants, attempts and
// results, complete and incomplete apart), one participant with each of
// their attempts and how it ended, and an attempt's recording and sidecar
// to download or replay. Every answer needs a sign-in; texts that came from
// participants go out as JSON strings, which the page shows as text only.
#include <algorithm>
#include <array>

#include "serve/admin_access.h"
#include "serve/export_tree.h"
#include "serve/http_answers.h"
#include "study_model/results_tree.h"
#include "study_model/trial_results.h"

namespace serve {
namespace {

using nlohmann::json;

constexpr std::array allStatuses{ParticipantStatus::started,  ParticipantStatus::inProgress,
                                 ParticipantStatus::complete, ParticipantStatus::abandoned,
                                 ParticipantStatus::excluded, ParticipantStatus::deleted};

json figure(const std::string& name, const json& value) { return {{"name", name}, {"value", value}}; }

std::int64_t sumOf(const std::map<int, std::int64_t>& counts) {
    std::int64_t sum = 0;
    for (const auto& [trial, count] : counts) sum += count;
    return sum;
}

std::int64_t countOf(const std::map<int, std::int64_t>& counts, int trial) {
    const auto found = counts.find(trial);
    return found == counts.end() ? 0 : found->second;
}

json figuresOf(ServerContext& context, const Progress& progress) {
    // Everyone who opened the study, the deleted too, then each under their
    // one status.
    std::int64_t everyone = 0;
    for (const auto& [status, count] : progress.participantsByStatus) everyone += count;
    json figures = json::array({figure("participants", everyone)});
    for (const ParticipantStatus status : allStatuses) {
        const auto found = progress.participantsByStatus.find(status);
        figures.push_back(figure(std::string("status: ") + statusName(status),
                                 found == progress.participantsByStatus.end() ? 0 : found->second));
    }
    for (json more :
         {figure("open sessions", progress.activeSessions),
          figure("complete results", sumOf(progress.completeResultsPerTrial)),
          figure("incomplete results (cut off or failed, tried again)", sumOf(progress.incompleteResultsPerTrial)),
          figure("attempts without a result", progress.incompleteAttempts),
          figure("results refused for their size, kept in the browser",
                 static_cast<std::int64_t>(progress.refusedResults.size())),
          figure("visits turned away for their device (since the server started)", context.refusedVisits.counted()),
          figure("last activity", progress.lastActivity ? study::utcText(*progress.lastActivity) : "none yet")}) {
        figures.push_back(std::move(more));
    }
    if (context.study.online.consent) figures.push_back(figure("consents declined", progress.consentsDeclined));
    return figures;
}

json trialsOf(ServerContext& context, const Progress& progress) {
    json trials = json::array();
    for (const study::Trial& trial : context.study.trials) {
        trials.push_back({{"trial", trial.number},
                          {"data_set", trial.dataSet},
                          {"complete_results", countOf(progress.completeResultsPerTrial, trial.number)},
                          {"incomplete_results", countOf(progress.incompleteResultsPerTrial, trial.number)}});
    }
    return trials;
}

// Each result the page kept because it was larger than the study takes, and
// the limit to raise for it.
json refusedResultsOf(ServerContext& context, const Progress& progress) {
    json results = json::array();
    for (const RefusedResult& result : progress.refusedResults) {
        results.push_back({{"participant", result.participant},
                           {"trial", result.trial},
                           {"position", result.position},
                           {"attempt", result.attempt},
                           {"result_bytes", result.resultBytes},
                           {"at", study::utcText(result.notedAt)}});
    }
    return {{"max_result_bytes", context.study.online.maxResultBytes}, {"results", std::move(results)}};
}

void overview(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    const Progress progress = context.store.progress(context.clock.now(), context.sessions.abandonedBefore());
    const Availability availability = context.store.availability();
    response.setHeader("Cache-Control", "no-store");
    answerJson(response, 200,
               {{"study", context.study.file.filename().string()},
                {"action_token", actionToken(*cookie(request, adminCookieName))},
                {"figures", figuresOf(context, progress)},
                {"trials", trialsOf(context, progress)},
                {"refused_results", refusedResultsOf(context, progress)},
                {"study_state", {{"state", studyStateName(availability.state)}, {"message", availability.message}}}});
}

// The time as text, or null.
json timeText(const std::optional<UtcMilliseconds>& time) { return time ? json(study::utcText(*time)) : json(); }

// The study's link a participant came by, and the parameters it had.
std::string linkText(const Participant& participant) {
    std::string parameters;
    for (const auto& [name, value] : participant.parameters) {
        if (!parameters.empty()) parameters += '&';
        parameters.append(name).append("=").append(value);
    }
    if (!participant.link) return parameters;
    std::string text = *participant.link;
    if (!parameters.empty()) text.append(" (").append(parameters).append(")");
    return text;
}

json summaryJson(const ParticipantSummary& summary) {
    const Participant& participant = summary.participant;
    return {{"id", participant.id},
            {"link", linkText(participant)},
            {"status", statusName(summary.status)},
            {"started_at", study::utcText(participant.createdAt)},
            {"began_at", timeText(participant.beganAt)},
            {"last_activity", study::utcText(participant.lastActivity)},
            {"trials_complete", summary.trialsComplete},
            {"attempts", summary.attempts},
            {"completion_code", participant.completedAt ? json(participant.completionCode) : json()}};
}

json participantJson(const ParticipantSummary& summary) {
    const Participant& participant = summary.participant;
    json shown = summaryJson(summary);
    shown.update(
        json{{"visit", participant.visitNumber},
             {"arrival", participant.arrival ? json(participant.arrival->number) : json()},
             {"group", participant.arrival && participant.arrival->group ? json(*participant.arrival->group) : json()},
             {"group_arrival", participant.arrival ? json(participant.arrival->groupNumber) : json()},
             {"completed_at", timeText(participant.completedAt)},
             {"excluded_at", timeText(participant.excludedAt)},
             {"exclusion_reason", participant.exclusionReason},
             {"deleted_at", timeText(participant.deletedAt)},
             {"parameters", participant.parameters},
             {"scripted", participant.scripted}});
    return shown;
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
    const std::optional<ParticipantSummary> summary =
        context.store.participantSummary(id, context.sessions.abandonedBefore());
    if (!summary) return std::nullopt;
    json attempts = json::array();
    context.store.exportParticipant(
        summary->participant.id,
        {{},
         [&](const StoredResult& result) { attempts.push_back(resultJson(result, summary->participant)); },
         [&](const AttemptRow& attempt) { attempts.push_back(attemptJson(attempt)); }});
    std::sort(attempts.begin(), attempts.end(), [](const json& a, const json& b) {
        return std::pair(a.at("position").get<int>(), a.at("attempt").get<int>()) <
               std::pair(b.at("position").get<int>(), b.at("attempt").get<int>());
    });
    return json{{"participant", participantJson(*summary)},
                {"trial_count", summary->participant.plan.order.size()},
                {"attempts", std::move(attempts)}};
}

void listParticipants(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    json listed = json::array();
    for (const ParticipantSummary& summary : context.store.participants(context.sessions.abandonedBefore())) {
        listed.push_back(summaryJson(summary));
    }
    json statuses = json::array();
    for (const ParticipantStatus status : allStatuses) statuses.push_back(statusName(status));
    response.setHeader("Cache-Control", "no-store");
    answerJson(response, 200, {{"participants", std::move(listed)}, {"statuses", std::move(statuses)}});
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
    context.store.exportParticipant(queryValue(request, "participant"),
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
    return {get("/admin/api/overview", overview), get("/admin/api/participants", listParticipants),
            get("/admin/api/participant", showParticipant), get("/admin/api/recording", downloadRecording),
            get("/admin/api/sidecar", downloadSidecar)};
}

}  // namespace serve
