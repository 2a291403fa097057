#include "serve/study_server.h"

#include "serve/byte_ranges.h"
#include "serve/changed_study.h"
#include "serve/http_answers.h"
#include "serve/server_log.h"
#include "serve/study_description.h"
#include "serve/study_entry.h"

namespace serve {
namespace {

// 'wasm-unsafe-eval' lets the page compile WebAssembly without also allowing eval of JavaScript.
constexpr const char* contentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self'; frame-ancestors 'none'";

HeaderList securityHeaders() {
    return {{"Content-Security-Policy", contentSecurityPolicy},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Permissions-Policy", "camera=(), microphone=(), geolocation=(), payment=(), usb=()"},
            {"Referrer-Policy", "no-referrer"}};
}

void answerText(Response& response, int status, const std::string& text) {
    response.status = status;
    response.setContent(text, "text/plain; charset=utf-8");
}

// Every file is checked against its tag on each use, so that a page never
// runs with a program or data set older than the server's. The answer is
// the file in the coding the client takes best, or as it is; a range and
// the tag are of what is sent. It points into the one copy of those bytes.
void serveFile(const ServedFiles& files, const Request& request, Response& response) {
    const ServedFile* file = files.find(request.path);
    if (!file) return answerText(response, 404, "Not found\n");
    const Representation& sent = file->chosenFor(request.header("Accept-Encoding"));
    response.setHeader("Cache-Control", "no-cache");
    response.setHeader("ETag", sent.etag);
    response.setHeader("Accept-Ranges", "bytes");
    if (!file->encoded.empty()) response.setHeader("Vary", "Accept-Encoding");
    if (!sent.coding.empty()) {
        response.setHeader("Content-Encoding", sent.coding);
        // What the page counts its loading in: the bytes once decoded.
        response.setHeader("X-Decoded-Content-Length", std::to_string(file->identity.bytes->size()));
    }
    if (request.header("If-None-Match") == sent.etag) {
        response.status = 304;
        return;
    }
    const std::size_t size = sent.bytes->size();
    const RangeChoice range = chooseRange(request.header("Range"), size);
    if (range.answer == RangeChoice::Answer::unsatisfiable) {
        response.setHeader("Content-Range", "bytes */" + std::to_string(size));
        return answerText(response, 416, "Range not satisfiable\n");
    }
    response.setHeader("Content-Type", file->contentType);
    response.sharedBody = sent.bytes;
    response.sharedLength = size;
    if (range.answer == RangeChoice::Answer::part) {
        response.status = 206;
        response.sharedOffset = range.offset;
        response.sharedLength = range.length;
        response.setHeader("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                                std::to_string(range.offset + range.length - 1) + "/" +
                                                std::to_string(size));
    }
}

struct RefusalText {
    const char* code;
    const char* message;
};

RefusalText refusalText(int status) {
    switch (status) {
        case 400:
            return {"bad_request", "the request is malformed or its framing is in doubt"};
        case 404:
            return {"not_found", "there is nothing at this address"};
        case 413:
            return {"too_large", "the request is larger than this study takes"};
        case 431:
            return {"headers_too_large", "the request's headers are larger than this server takes"};
        case 503:
            return {"busy", "the server cannot take this request just now; try again"};
        case 505:
            return {"version", "the server speaks HTTP/1.0 and HTTP/1.1"};
        default:
            return {"server_error", "the server failed"};
    }
}

void writeRefusal(const std::string& path, int status, Response& response) {
    const RefusalText text = refusalText(status);
    if (path.starts_with("/api/")) return refuse(response, status, text.code, text.message);
    answerText(response, status, std::string(text.message) + "\n");
}

std::vector<Route> routesOf(ServerContext& context) {
    std::vector<Route> routes = apiRoutes(context);
    for (std::vector<Route> more : {deliveryRoutes(context), adminRoutes(context)}) {
        routes.insert(routes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return routes;
}

}  // namespace

bool RefusedVisits::count() {
    constexpr UtcMilliseconds minute = 60 * 1000;
    const std::lock_guard lock(mutex_);
    const UtcMilliseconds now = clock_.now();
    if (now - minuteStart_ >= minute || now < minuteStart_) {
        minuteStart_ = now;
        inMinute_ = 0;
    }
    if (inMinute_ >= perMinute) return false;
    ++inMinute_;
    ++counted_;
    return true;
}

std::uint64_t RefusedVisits::counted() {
    const std::lock_guard lock(mutex_);
    return counted_;
}

Route contextRoute(ServerContext& context, const char* method, const char* path, std::size_t bodyLimit,
                   RouteAction action) {
    return Route{method, path, bodyLimit, [&context, action](const Request& request, Response& response) {
                     try {
                         action(context, request, response);
                     } catch (const StoreUnavailable& problem) {
                         logLine(request.path + ": the store is unavailable: " + problem.what());
                         response = Response();
                         refuse(response, 503, "store_unavailable", "the results cannot be stored just now; try again");
                     }
                 }};
}

StudyServer::StudyServer(const study::Study& study, const ServedFiles& files, ResultStore& store,
                         const ServerClock& clock, const ServerSettings& settings)
    : context_{study,
               files,
               store,
               clock,
               settings,
               studyDescription(study, false),
               studyDescription(study, settings.playScripts),
               trialFacts(study),
               RefusedVisits(clock),
               entryDescription(study),
               RefusedVisits(clock),
               ParticipantSessions(study, store, clock,
                                   {settings.leaseSeconds, settings.playScripts, designText(study)}),
               AddressAllowance(clock, settings.sessionsPerAddress, sessionWindow),
               AddressAllowance(clock, signInBurst, signInWindow)},
      http_(
          context_.settings.limits, routesOf(context_),
          [this](const Request& request, Response& response) { serveFile(context_.files, request, response); },
          writeRefusal, securityHeaders()) {}

}  // namespace serve
