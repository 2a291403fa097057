// The participants' API. A session holds its participant through a lease
// that heartbeats renew; results are accepted from any session of the
// participant, so that a result kept in the browser across a reload is
// delivered under the next session.
#include "serve/http_answers.h"
#include "serve/participant_sessions.h"
#include "serve/result_check.h"
#include "serve/secrets.h"
#include "serve/study_description.h"
#include "serve/study_entry.h"
#include "serve/study_links.h"
#include "serve/study_rules.h"
#include "serve/study_server.h"
#include "study_model/participant_id.h"
#include "study_model/results_tree.h"

namespace serve {
namespace {

using nlohmann::json;

// The bodies each route takes: a session's link parameters, an attempt's two
// numbers, and a result of the study's largest recording with its fields.
constexpr std::size_t sessionBodyLimit = 16 * 1024;
constexpr std::size_t attemptBodyLimit = 1024;
constexpr std::size_t headroomOverResult = 64 * 1024;

// 400 with the message when the body is no JSON object; the object otherwise.
std::optional<json> jsonObject(const Request& request, Response& response) {
    std::optional<json> body = parseJsonObject(request.body);
    if (!body) refuse(response, 400, "not_json", "the request's body must be a JSON object");
    return body;
}

// The participant of the request's session; 401 when it has none.
std::optional<std::pair<std::string, Participant>> sessionOf(ServerContext& context, const Request& request,
                                                             Response& response) {
    const std::optional<std::string> token = bearerToken(request);
    std::optional<Participant> participant;
    if (token) participant = context.store.sessionParticipant(tokenHash(*token));
    if (!participant) {
        refuse(response, 401, "no_session", "the request carries no session of this study");
        return std::nullopt;
    }
    return std::pair{tokenHash(*token), std::move(*participant)};
}

// What the visit brings for a participant not yet known; nothing, with the
// refusal made, when its entry answers are given and do not hold.
std::optional<Newcomer> newcomerOf(const ServerContext& context, const json& body, const Parameters& recorded,
                                   const study::StudyLink& link, Response& response) {
    Newcomer newcomer{.parameters = recorded, .link = link.name, .quota = link.quota, .linkOpen = link.open};
    if (!asksOnEntry(context.study)) return newcomer;
    newcomer.answered = body.contains("entry");
    if (!newcomer.answered) return newcomer;
    CheckedEntry entry = checkedEntry(context.study, body.at("entry"));
    if (!entry.problems.empty()) {
        answerJson(response, 422,
                   {{"error", "bad_entry"}, {"message", entry.problems.front()}, {"problems", entry.problems}});
        return std::nullopt;
    }
    newcomer.info = std::move(entry.info);
    return newcomer;
}

void refuseArrival(ArrivalRefusal refusal, Response& response) {
    switch (refusal) {
        case ArrivalRefusal::answersNeeded:
            refuse(response, 428, "entry_needed", "a new participant first answers what the study asks");
            return;
        case ArrivalRefusal::linkClosed:
            refuse(response, 403, "link_closed", "This study takes no new participants through this link.");
            return;
        case ArrivalRefusal::linkFull:
            refuse(response, 403, "link_full",
                   "This study has all the participants it needs from this link; thank you for your interest.");
            return;
    }
}

// The page's order of trials, or null while the participant has not begun.
json orderOf(const Participant& participant) {
    return participant.began() ? json(participant.plan.order) : json(nullptr);
}

void refuseClosed(Response& response, const std::string& message) {
    answerJson(response, 403,
               {{"error", "study_closed"},
                {"message", message.empty() ? "the study takes no new participants just now" : message}});
}

void answerSession(ServerContext& context, const OpenedSession& opened, Response& response) {
    switch (opened.verdict) {
        case SessionVerdict::refusedAtArrival:
            return refuseArrival(opened.arrivalRefusal, response);
        case SessionVerdict::nobodyNamed:
            return refuse(response, 400, "no_participant",
                          "this study's link names its participant; open the link the study was given with");
        case SessionVerdict::studyClosed:
            return refuseClosed(response, opened.closedMessage);
        case SessionVerdict::notAdmitted:
            return refuse(response, 403, "not_admitted", "this participant can no longer take part in the study");
        case SessionVerdict::heldElsewhere:
            return refuse(response, 409, "in_progress_elsewhere",
                          "the study is open for this participant in another window");
        case SessionVerdict::completed: {
            json refusal = completionFields(context.study, opened.standing, opened.participant);
            refusal["error"] = "already_completed";
            refusal["message"] = "this participant has completed the study";
            return answerJson(response, 403, refusal);
        }
        case SessionVerdict::granted:
            break;
    }
    const Participant& participant = opened.participant;
    const study::StudyLink* link = linkOf(context.study, participant);
    const json parameter = link && link->participantParameter ? json(*link->participantParameter) : json(nullptr);
    answerJson(response, 200,
               {{"session", opened.token},
                {"participant", participant.id},
                {"participant_parameter", parameter},
                {"study", participant.scripted ? context.scriptedDescription : context.description},
                {"order", orderOf(participant)},
                {"position", opened.standing.position},
                {"attempts", attemptCounts(opened.standing)},
                {"heartbeat_seconds", context.settings.heartbeatSeconds}});
}

// A session is opened only with a JSON body from the study's own page (or
// from a client that is no browser and sends no Origin), so that no other
// site's page can make participants with a form or a plain-text post.
bool refusedAsForeign(const ServerContext& context, const Request& request, Response& response) {
    if (!isJsonContent(request.header("Content-Type"))) {
        refuse(response, 415, "not_json", "the request's body must be sent as application/json");
        return true;
    }
    if (request.hasHeader("Origin") &&
        !isOwnOrigin(request.header("Origin"), context.settings.publicUrl, request.header("Host"))) {
        refuse(response, 403, "foreign_origin", "sessions are opened only from the study's own page");
        return true;
    }
    return false;
}

void openSession(ServerContext& context, const Request& request, Response& response) {
    if (refusedAsForeign(context, request, response)) return;
    if (!context.sessionAllowance.take(request.client)) {
        response.setHeader("Retry-After", "60");
        refuse(response, 429, "too_many_sessions", "too many sessions were opened from this address; try again later");
        return;
    }
    const std::optional<json> body = jsonObject(request, response);
    if (!body) return;
    const study::OnlineSettings& online = context.study.online;
    Parameters all;
    const std::optional<Parameters> recorded = recordedParameters(*body, online, all);
    if (!recorded) {
        refuse(response, 400, "bad_parameters",
               "\"parameters\" must be an object of texts, those the study keeps 1024 bytes at most");
        return;
    }
    const study::StudyLink* link = arrivalLink(online, all);
    if (!link) {
        refuse(response, 404, "no_such_link", "This study has no link of that name.");
        return;
    }
    const std::optional<std::string> named = namedParticipant(*body, all, *link);
    if (named && !study::isParticipantId(*named)) {
        refuse(response, 400, "bad_participant", std::string("a participant id is ") + study::participantIdRule);
        return;
    }
    const std::optional<Newcomer> newcomer = newcomerOf(context, *body, *recorded, *link, response);
    if (!newcomer) return;
    answerSession(context, context.sessions.open(named, *newcomer, *link), response);
}

// The participant begins: before their first trial, once the page has
// asked all it asks, their row of the design is drawn.
void begin(ServerContext& context, const Request& request, Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    if (!jsonObject(request, response)) return;
    const BeginVerdict verdict = context.sessions.begin(session->first);
    if (verdict.studyClosed) return refuseClosed(response, verdict.closedMessage);
    if (!verdict.participant) {
        return refuse(response, 409, "lease_lost", "another window has taken over this participant's study");
    }
    const Standing standing = context.store.standing(verdict.participant->id);
    answerJson(response, 200,
               {{"order", orderOf(*verdict.participant)},
                {"position", standing.position},
                {"attempts", attemptCounts(standing)}});
}

void heartbeat(ServerContext& context, const Request& request, Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    if (!context.store.renewSession(session->first, context.clock.now(), context.sessions.leaseSeconds())) {
        refuse(response, 409, "lease_lost", "another window has taken over this participant's study");
    } else {
        answerJson(response, 200, json::object());
    }
}

void startAttempt(ServerContext& context, const Request& request, Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    const std::optional<json> body = jsonObject(request, response);
    if (!body) return;
    const json trial = body->value("trial", json(nullptr));
    const json position = body->value("position", json(nullptr));
    constexpr std::uint64_t largest = 1'000'000;
    if (body->size() != 2 || !trial.is_number_unsigned() || !position.is_number_unsigned() ||
        trial.get<std::uint64_t>() > largest || position.get<std::uint64_t>() > largest ||
        !ParticipantSessions::inOrder(session->second, trial.get<int>(), position.get<int>())) {
        refuse(response, 422, "not_in_order",
               "the body must be {\"trial\": T, \"position\": P} with trial T at position P of the order");
        return;
    }
    const std::optional<StartedAttempt> started =
        context.store.startAttempt(session->first, trial.get<int>(), position.get<int>(), context.clock.now());
    if (!started) {
        refuse(response, 409, "lease_lost", "another window has taken over this participant's study");
        return;
    }
    const std::string recordingName = study::recordingName(static_cast<int>(started->recordingNumber));
    answerJson(response, 200,
               {{"attempt", started->attempt},
                {"recording_name", recordingName},
                {"viewer_arguments",
                 attemptViewerArguments(context.study, context.trialFacts, trial.get<int>(), recordingName)},
                {"attempt_id", started->attemptId}});
}

// The checked row of the request's result, or nothing with the refusal made.
std::optional<ResultRow> checkedResult(ServerContext& context, const Request& request, const Participant& participant,
                                       Response& response) {
    if (!request.hasHeader("Idempotency-Key")) {
        refuse(response, 400, "no_idempotency_key", "the result needs the header Idempotency-Key: its result_id");
        return std::nullopt;
    }
    CheckedResult checked = checkResult(
        request.body, {&context.study, &participant, request.header("Idempotency-Key"), &context.trialFacts});
    if (checked.refusal) {
        refuse(response, checked.refusal->status, checked.refusal->code, checked.refusal->message);
        return std::nullopt;
    }
    // A NUL would end the id early in a database that takes C strings.
    if (checked.row.attemptId.find('\0') != std::string::npos) {
        refuse(response, 422, "unknown_attempt", "the result names no attempt this participant started");
        return std::nullopt;
    }
    return std::move(checked.row);
}

void storeResult(ServerContext& context, const Request& request, Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    std::optional<ResultRow> row = checkedResult(context, request, session->second, response);
    if (!row) return;
    row->receivedAt = context.clock.now();
    const StoreAnswer answer = context.store.storeResult(session->first, *row);
    switch (answer.outcome) {
        case StoreOutcome::conflict:
            refuse(response, 409, "conflict", "a different result was stored under this result_id");
            return;
        case StoreOutcome::unknownAttempt:
            refuse(response, 422, "unknown_attempt", "the result names no attempt this participant started");
            return;
        case StoreOutcome::created:
        case StoreOutcome::repeated:
            break;
    }
    json body = completionFields(context.study, answer.standing, session->second);
    body["stored"] = true;
    answerJson(response, answer.outcome == StoreOutcome::created ? 201 : 200, body);
}

void status(ServerContext& context, const Request& request, Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    const Standing standing = context.store.standing(session->second.id);
    json body = completionFields(context.study, standing, session->second);
    body["position"] = standing.position;
    answerJson(response, 200, body);
}

// What the page checks the participant's device for before it asks for a
// session: no session, no participant, nothing stored.
void devices(ServerContext& context, const Request&, Response& response) {
    answerJson(response, 200, {{"devices", context.study.online.devices}});
}

// A visit the page turned away for its device. The body is refused by its
// limit of 0 bytes; nothing the client sends is read.
void refusedVisit(ServerContext& context, const Request&, Response& response) {
    context.refusedVisits.count();
    response.status = 204;
}

// What a newcomer is asked before the first trial, before any session.
void entry(ServerContext& context, const Request&, Response& response) { answerJson(response, 200, context.entry); }

// A newcomer who declined the consent: counted, at most as often as
// RefusedVisits counts, and nothing else kept.
void declinedConsent(ServerContext& context, const Request&, Response& response) {
    if (context.declinedConsents.count()) context.store.countConsentDeclined();
    response.status = 204;
}

}  // namespace

std::vector<Route> apiRoutes(ServerContext& context) {
    const auto route = [&context](const char* method, const char* path, std::size_t bodyLimit, RouteAction action) {
        return contextRoute(context, method, path, bodyLimit, action);
    };
    const std::size_t resultLimit = context.study.online.maxResultBytes + headroomOverResult;
    return {route("POST", "/api/session", sessionBodyLimit, openSession),
            route("POST", "/api/begin", attemptBodyLimit, begin),
            route("POST", "/api/heartbeat", attemptBodyLimit, heartbeat),
            route("POST", "/api/attempts", attemptBodyLimit, startAttempt),
            route("POST", "/api/results", resultLimit, storeResult),
            route("GET", "/api/status", 0, status),
            route("GET", "/api/devices", 0, devices),
            route("POST", "/api/devices/refused", 0, refusedVisit),
            route("GET", "/api/entry", 0, entry),
            route("POST", "/api/consent/declined", 0, declinedConsent)};
}

}  // namespace serve
