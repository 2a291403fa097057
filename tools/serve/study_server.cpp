#include "serve/study_server.h"

#include <iostream>

#include "serve/http_answers.h"
#include "serve/secrets.h"
#include "serve/study_description.h"

namespace serve {
namespace {

constexpr const char* contentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' blob: data:; "
    "connect-src 'self'; frame-ancestors 'none'";

constexpr std::size_t headroomOverResult = 64 * 1024;
constexpr auto adminSessionLife = std::chrono::hours(24);

ConnectionLimits limitsFor(const study::Study& study, const ServerSettings& settings) {
    ConnectionLimits limits;
    limits.maxBodyBytes = study.online.maxResultBytes + headroomOverResult;
    limits.workers = settings.workers;
    return limits;
}

// Every file is checked against its tag on each use, so that a page never
// runs with a program or data set older than the server's.
void serveFile(const ServedFiles& files, const httplib::Request& request, httplib::Response& response) {
    const ServedFile* file = files.find(request.path);
    if (!file) {
        response.status = 404;
        response.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_header("ETag", file->etag);
    if (request.get_header_value("If-None-Match") == file->etag) {
        response.status = 304;
        return;
    }
    response.set_content(file->bytes, file->contentType);
}

}  // namespace

std::string AdminSessions::open() {
    std::string cookie = randomToken();
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(expiries_, [&](const auto& entry) { return entry.second < now; });
    expiries_[tokenHash(cookie)] = now + adminSessionLife;
    return cookie;
}

bool AdminSessions::isOpen(const std::string& cookie) {
    const std::lock_guard lock(mutex_);
    const auto found = expiries_.find(tokenHash(cookie));
    return found != expiries_.end() && found->second >= std::chrono::steady_clock::now();
}

StudyServer::StudyServer(const study::Study& study, const ServedFiles& files, ResultStore& store,
                         ServerSettings settings)
    : context_{study, files, store, std::move(settings), studyDescription(study), trialFacts(study), {}},
      http_(limitsFor(study, context_.settings)) {
    http_.set_default_headers({{"Content-Security-Policy", contentSecurityPolicy},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Referrer-Policy", "no-referrer"}});
    http_.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty() || !request.path.starts_with("/api/")) return;
        if (response.status == 413) {
            refuse(response, 413, "too_large", "the request is larger than this study takes");
        } else {
            refuse(response, response.status, "refused", "the request cannot be answered");
        }
    });
    http_.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                   std::exception_ptr error) {
        try {
            std::rethrow_exception(std::move(error));
        } catch (const StoreUnavailable& problem) {
            std::cerr << "mosaic-serve: " << request.path << ": the store is unavailable: " << problem.what() << '\n';
            refuse(response, 503, "store_unavailable", "the results cannot be stored just now; try again");
        } catch (const std::exception& problem) {
            std::cerr << "mosaic-serve: " << request.path << ": " << problem.what() << '\n';
            refuse(response, 500, "server_error", "the server failed");
        }
    });
    addApiRoutes(http_, context_);
    addAdminRoutes(http_, context_);
    http_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serveFile(context_.files, request, response);
    });
}

bool StudyServer::bind(const std::string& host, int port) {
    if (port == 0) {
        port_ = http_.bind_to_any_port(host);
        return port_ > 0;
    }
    port_ = port;
    return http_.bind_to_port(host, port);
}

void StudyServer::serve() { http_.listen_after_bind(); }

void StudyServer::stop() { http_.stop(); }

}  // namespace serve
