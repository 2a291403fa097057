// What the admin does from the page: exclude, restore or delete a
// participant, each with a reason, and open, pause or close the study, with
// a message for newcomers; each is logged in the database with its time, in
// the same transaction, and the log is shown with the failed sign-ins.
#include "serve/admin_access.h"
#include "serve/http_answers.h"
#include "study_model/trial_results.h"

namespace serve {
namespace {

using nlohmann::json;

// The JSON body's text under the key; empty when it is not a text.
std::string textIn(const json& body, const char* key) {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : "";
}

std::optional<json> actionBody(const Request& request, Response& response) {
    std::optional<json> body = parseJsonObject(request.body);
    if (!body) refuse(response, 400, "not_json", "the action is a JSON object");
    return body;
}

using ParticipantAction = ActionOutcome (ResultStore::*)(const std::string&, const std::string&, UtcMilliseconds);

void actOnParticipant(ServerContext& context, const Request& request, Response& response, ParticipantAction action) {
    if (!mayAct(context, request, response)) return;
    const std::optional<json> body = actionBody(request, response);
    if (!body) return;
    const std::string participant = textIn(*body, "participant");
    const std::string reason = textIn(*body, "reason");
    if (reason.empty()) return refuse(response, 422, "no_reason", "give the reason, which the log keeps");
    switch ((context.store.*action)(participant, reason, context.clock.now())) {
        case ActionOutcome::done:
            return answerJson(response, 200, {{"outcome", "done"}});
        case ActionOutcome::noSuchParticipant:
            return refuse(response, 404, "no_participant", "there is no participant of that id");
        case ActionOutcome::unchanged:
            return refuse(response, 409, "unchanged", "the participant is so already");
    }
}

void exclude(ServerContext& context, const Request& request, Response& response) {
    actOnParticipant(context, request, response, &ResultStore::excludeParticipant);
}
void restore(ServerContext& context, const Request& request, Response& response) {
    actOnParticipant(context, request, response, &ResultStore::restoreParticipant);
}
void remove(ServerContext& context, const Request& request, Response& response) {
    actOnParticipant(context, request, response, &ResultStore::deleteParticipant);
}

void setState(ServerContext& context, const Request& request, Response& response, StudyState state) {
    if (!mayAct(context, request, response)) return;
    const std::optional<json> body = actionBody(request, response);
    if (!body) return;
    const std::string message = state == StudyState::open ? "" : textIn(*body, "message");
    if (state != StudyState::open && message.empty()) {
        return refuse(response, 422, "no_message", "give the message that newcomers are shown");
    }
    context.store.setAvailability({state, message}, message, context.clock.now());
    answerJson(response, 200, {{"state", studyStateName(state)}, {"message", message}});
}

void open(ServerContext& context, const Request& request, Response& response) {
    setState(context, request, response, StudyState::open);
}
void pause(ServerContext& context, const Request& request, Response& response) {
    setState(context, request, response, StudyState::paused);
}
void close(ServerContext& context, const Request& request, Response& response) {
    setState(context, request, response, StudyState::closed);
}

void showLog(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return;
    json log = json::array();
    for (const LoggedAction& logged : context.store.adminLog()) {
        log.push_back({{"number", logged.number},
                       {"at", study::utcText(logged.at)},
                       {"action", adminActionName(logged.action)},
                       {"participant", logged.participant},
                       {"reason", logged.reason}});
    }
    response.setHeader("Cache-Control", "no-store");
    answerJson(response, 200, {{"log", std::move(log)}});
}

}  // namespace

std::vector<Route> adminActionRoutes(ServerContext& context) {
    constexpr std::size_t actionLimit = 4096;
    const auto post = [&context](const char* path, RouteAction action) {
        return contextRoute(context, "POST", path, actionLimit, action);
    };
    return {post("/admin/api/exclude", exclude),
            post("/admin/api/restore", restore),
            post("/admin/api/delete", remove),
            post("/admin/api/open", open),
            post("/admin/api/pause", pause),
            post("/admin/api/close", close),
            contextRoute(context, "GET", "/admin/api/log", 0, showLog)};
}

}  // namespace serve
