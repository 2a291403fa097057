// What the page and the server tell each other beside the results: the
// server's terms of delivery, asked before anything is sent, and so that a
// result that never arrives is explained and a window that closes frees
// its participant at once, the page's word on an attempt (it runs, it
// ended, its result was refused for its size) and the release of a
// session's lease.
#include "serve/delivery_terms.h"
#include "serve/http_answers.h"
#include "serve/secrets.h"
#include "serve/study_server.h"

namespace serve {
namespace {

using nlohmann::json;

constexpr std::size_t noteBodyLimit = 1024;
constexpr std::size_t releaseBodyLimit = 256;
// More records than a recording of days holds, and more bytes than any
// result: a figure beyond these is no page's.
constexpr std::uint64_t mostRecords = std::uint64_t{1} << 32;
constexpr std::uint64_t mostResultBytes = std::uint64_t{1} << 40;

// The request's session: its bearer token, or the body's "session", taken
// out of it, which is how a closing window's beacon, that sends no headers
// of the page's, names it.
std::optional<std::string> sessionToken(const Request& request, std::optional<json>& body) {
    if (std::optional<std::string> token = bearerToken(request)) return token;
    if (!body) return std::nullopt;
    const json token = body->value("session", json(nullptr));
    body->erase("session");
    if (!token.is_string() || !isTokenForm(token.get<std::string>())) return std::nullopt;
    return token.get<std::string>();
}

std::optional<AttemptStage> stageNamed(const std::string& name) {
    if (name == "running") return AttemptStage::running;
    if (name == "ended") return AttemptStage::ended;
    if (name == "refused_too_large") return AttemptStage::refusedTooLarge;
    return std::nullopt;
}

std::optional<std::int64_t> countIn(const json& body, const char* key, std::uint64_t most) {
    const json& value = body.value(key, json(nullptr));
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > most) return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
}

// {"attempt_id": ID, "stage": "running" | "ended" | "refused_too_large",
// "records": N, "result_bytes": B}, or nothing.
std::optional<AttemptNote> noteOf(const std::optional<json>& body) {
    if (!body || body->size() != 4) return std::nullopt;
    const json& attempt = body->value("attempt_id", json(nullptr));
    const json& stage = body->value("stage", json(nullptr));
    if (!attempt.is_string() || attempt.get_ref<const std::string&>().find('\0') != std::string::npos ||
        !stage.is_string()) {
        return std::nullopt;
    }
    const std::optional<AttemptStage> named = stageNamed(stage.get<std::string>());
    const std::optional<std::int64_t> records = countIn(*body, "records", mostRecords);
    const std::optional<std::int64_t> bytes = countIn(*body, "result_bytes", mostResultBytes);
    if (!named || !records || !bytes) return std::nullopt;
    return AttemptNote{attempt.get<std::string>(), *named, *records, *bytes};
}

void noteAttempt(ServerContext& context, const Request& request, Response& response) {
    std::optional<json> body = parseJsonObject(request.body);
    const std::optional<std::string> token = sessionToken(request, body);
    if (!token) return refuse(response, 401, "no_session", "the request carries no session of this study");
    const std::optional<AttemptNote> note = noteOf(body);
    if (!note) {
        return refuse(response, 400, "bad_note",
                      "the body must be {\"attempt_id\", \"stage\": \"running\", \"ended\" or \"refused_too_large\", "
                      "\"records\", \"result_bytes\"}");
    }
    if (!context.store.noteAttempt(tokenHash(*token), *note, context.clock.now())) {
        return refuse(response, 422, "unknown_attempt", "the note names no attempt of this session's participant");
    }
    response.status = 204;
}

// Sent by a window as it closes: another window of the participant may take
// over at once instead of after the lease.
void releaseSession(ServerContext& context, const Request& request, Response& response) {
    std::optional<json> body = parseJsonObject(request.body);
    const std::optional<std::string> token = sessionToken(request, body);
    if (!token) return refuse(response, 401, "no_session", "the request carries no session of this study");
    context.store.releaseSession(tokenHash(*token), context.clock.now());
    response.status = 204;
}

// Asked afresh by every page that opens, so that a page reloaded under a
// server started with other limits goes by the new ones.
void terms(ServerContext& context, const Request&, Response& response) {
    answerJson(response, 200, deliveryTerms(context.study, context.settings.limits));
}

}  // namespace

std::vector<Route> deliveryRoutes(ServerContext& context) {
    return {contextRoute(context, "GET", "/api/delivery", 0, terms),
            contextRoute(context, "POST", "/api/attempts/note", noteBodyLimit, noteAttempt),
            contextRoute(context, "POST", "/api/session/release", releaseBodyLimit, releaseSession)};
}

}  // namespace serve
