// The participants' API. A session holds its participant through a lease
// that heartbeats renew; results are accepted from any session of the
// participant, so that a result kept in the browser across a reload is
// delivered under the next session.

#include "serve/http_answers.h"
#include "serve/result_check.h"
#include "serve/secrets.h"
#include "serve/study_server.h"
#include "study_model/participant_id.h"
#include "study_model/results_tree.h"
#include "study_model/trial_plan.h"

namespace serve {
namespace {

using nlohmann::json;

constexpr std::size_t completionCodeLetters = 10;
constexpr std::size_t longestParameter = 1024;

// 400 with the message when the body is no JSON object; the object otherwise.
std::optional<json> jsonObject(const httplib::Request& request, httplib::Response& response) {
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(response, 400, "not_json", "the request's body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// The participant the link names: "participant", else the study's own
// parameter; nothing when it names none.
std::optional<std::string> namedParticipant(const json& body, const Parameters& parameters,
                                            const study::OnlineSettings& online) {
    const json& given = body.value("participant", json(nullptr));
    if (given.is_string()) return given.get<std::string>();
    if (online.participantParameter) {
        const auto found = parameters.find(*online.participantParameter);
        if (found != parameters.end()) return found->second;
    }
    return std::nullopt;
}

// The link's parameters that the study keeps with the results, and all of
// them in `all` (where the participant may be named); the others are not
// looked at. Nothing when one of those kept is no short text.
std::optional<Parameters> recordedParameters(const json& body, const study::OnlineSettings& online, Parameters& all) {
    json given = body.value("parameters", json::object());
    if (given.is_null()) given = json::object();
    if (!given.is_object()) return std::nullopt;
    Parameters recorded;
    for (const auto& [name, value] : given.items()) {
        const bool kept = std::find(online.recordedParameters.begin(), online.recordedParameters.end(), name) !=
                          online.recordedParameters.end();
        if (!value.is_string()) {
            if (kept) return std::nullopt;
            continue;
        }
        const std::string& text = value.get_ref<const std::string&>();
        if (kept && text.size() > longestParameter) return std::nullopt;
        all[name] = text;
        if (kept) recorded[name] = text;
    }
    return recorded;
}

// A new participant's order, drawn as mosaic-study draws one, with the row
// of a Latin square from the arrivals before them in their group.
PlanMaker planMakerFor(const study::Study& study) {
    return [&study](std::int64_t arrivalNumber) {
        const int before = static_cast<int>(arrivalNumber - 1);
        DrawnPlan drawn;
        study::ParticipantPlan& plan = drawn.plan;
        const std::uint64_t seed = std::stoull(randomToken().substr(0, 16), nullptr, 16);
        plan.seed = seed;
        plan.group = study::assignGroup(study, before, std::nullopt);
        const int groups = std::max<int>(1, static_cast<int>(study.groups.size()));
        plan.order = study::planOrder(study, {seed, before / groups, plan.group});
        drawn.completionCode = randomBase32(completionCodeLetters);
        return drawn;
    };
}

// The completion code and the panel's link with it, once the participant
// has a complete result at every position; null before, so that nobody can
// take the code without doing the study.
json completionFields(const study::Study& study, const Standing& standing, const std::string& code) {
    json fields = {{"complete", standing.complete}, {"completion_code", nullptr}, {"completion_url", nullptr}};
    if (standing.complete) {
        fields["completion_code"] = code;
        if (study.online.completionUrl) {
            const std::string& url = *study.online.completionUrl;
            fields["completion_url"] = url + (url.find('?') == std::string::npos ? "?" : "&") + "code=" + code;
        }
    }
    return fields;
}

json attemptCounts(const Standing& standing) {
    json counts = json::object();
    for (const auto& [trial, count] : standing.attempts) counts[std::to_string(trial)] = count;
    return counts;
}

// The participant of the request's session; 401 when it has none.
std::optional<std::pair<std::string, Participant>> sessionOf(ServerContext& context, const httplib::Request& request,
                                                             httplib::Response& response) {
    const std::optional<std::string> token = bearerToken(request);
    std::optional<Participant> participant;
    if (token) participant = context.store.sessionParticipant(tokenHash(*token));
    if (!participant) {
        refuse(response, 401, "no_session", "the request carries no session of this study");
        return std::nullopt;
    }
    return std::pair{tokenHash(*token), std::move(*participant)};
}

void openSession(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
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
    const std::optional<std::string> named = namedParticipant(*body, all, online);
    if (named && !study::isParticipantId(*named)) {
        refuse(response, 400, "bad_participant", std::string("a participant id is ") + study::participantIdRule);
        return;
    }
    const Participant participant =
        context.store.participantFor(named, *recorded, planMakerFor(context.study), utcMillisecondsNow());
    const std::string token = randomToken();
    const ClaimOutcome claim = context.store.claimSession(participant.id, tokenHash(token), utcMillisecondsNow(),
                                                          context.settings.leaseSeconds, online.allowReentry);
    const Standing standing = context.store.standing(participant.id);
    if (claim == ClaimOutcome::heldElsewhere) {
        refuse(response, 409, "in_progress_elsewhere", "the study is open for this participant in another window");
        return;
    }
    if (claim == ClaimOutcome::completed) {
        json refusal = completionFields(context.study, standing, participant.completionCode);
        refusal["error"] = "already_completed";
        refusal["message"] = "this participant has completed the study";
        answerJson(response, 403, refusal);
        return;
    }
    answerJson(response, 200,
               {{"session", token},
                {"participant", participant.id},
                {"study", context.description},
                {"order", participant.plan.order},
                {"position", standing.position},
                {"attempts", attemptCounts(standing)},
                {"heartbeat_seconds", context.settings.heartbeatSeconds}});
}

void heartbeat(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const std::optional<std::string> token = bearerToken(request);
    if (!token) {
        refuse(response, 401, "no_session", "the request carries no session of this study");
    } else if (!context.store.renewSession(tokenHash(*token), utcMillisecondsNow(), context.settings.leaseSeconds)) {
        refuse(response, 409, "lease_lost", "another window has taken over this participant's study");
    } else {
        answerJson(response, 200, json::object());
    }
}

void startAttempt(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    const std::optional<json> body = jsonObject(request, response);
    if (!body) return;
    const std::vector<int>& order = session->second.plan.order;
    const json trial = body->value("trial", json(nullptr));
    const json position = body->value("position", json(nullptr));
    if (body->size() != 2 || !trial.is_number_unsigned() || !position.is_number_unsigned() ||
        position.get<std::uint64_t>() < 1 || position.get<std::uint64_t>() > order.size() ||
        order[position.get<std::size_t>() - 1] != trial.get<std::int64_t>()) {
        refuse(response, 422, "not_in_order",
               "the body must be {\"trial\": T, \"position\": P} with trial T at position P of the order");
        return;
    }
    const std::optional<StartedAttempt> started =
        context.store.startAttempt(session->first, trial.get<int>(), position.get<int>(), utcMillisecondsNow());
    if (!started) {
        refuse(response, 409, "lease_lost", "another window has taken over this participant's study");
        return;
    }
    answerJson(response, 200,
               {{"attempt", started->attempt},
                {"recording_name", study::recordingName(static_cast<int>(started->recordingNumber))},
                {"attempt_id", started->attemptId}});
}

void storeResult(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    if (!request.has_header("Idempotency-Key")) {
        refuse(response, 400, "no_idempotency_key", "the result needs the header Idempotency-Key: its result_id");
        return;
    }
    CheckedResult checked = checkResult(
        request.body,
        {&context.study, &session->second, request.get_header_value("Idempotency-Key"), &context.trialFacts});
    if (checked.refusal) {
        refuse(response, checked.refusal->status, checked.refusal->code, checked.refusal->message);
        return;
    }
    checked.row.receivedAt = utcMillisecondsNow();
    const StoreAnswer answer = context.store.storeResult(session->first, checked.row);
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
    json body = completionFields(context.study, answer.standing, answer.completionCode);
    body["stored"] = true;
    answerJson(response, answer.outcome == StoreOutcome::created ? 201 : 200, body);
}

void status(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const auto session = sessionOf(context, request, response);
    if (!session) return;
    const Standing standing = context.store.standing(session->second.id);
    json body = completionFields(context.study, standing, session->second.completionCode);
    body["position"] = standing.position;
    answerJson(response, 200, body);
}

}  // namespace

void addApiRoutes(httplib::Server& http, ServerContext& context) {
    using Route = void (*)(ServerContext&, const httplib::Request&, httplib::Response&);
    const auto bind = [&context](Route route) {
        return [&context, route](const httplib::Request& request, httplib::Response& response) {
            route(context, request, response);
        };
    };
    http.Post("/api/session", bind(openSession));
    http.Post("/api/heartbeat", bind(heartbeat));
    http.Post("/api/attempts", bind(startAttempt));
    http.Post("/api/results", bind(storeResult));
    http.Get("/api/status", bind(status));
}

}  // namespace serve
