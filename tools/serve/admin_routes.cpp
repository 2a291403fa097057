// The study's admin: its page (web/admin/, served from the web build), the
// sign-in with the admin token and the sign-out, and every result as the
// folder tree mosaic-study writes, zipped. What the page shows and does
// comes from the JSON of admin_api.cpp.
#include <array>

#include "serve/admin_access.h"
#include "serve/export_zip.h"
#include "serve/http_answers.h"
#include "serve/secrets.h"
#include "serve/server_log.h"

namespace serve {
namespace {

constexpr UtcMilliseconds signInLife = 24 * 60 * 60 * 1000;

void answerAdminFile(ServerContext& context, Response& response, int status, const char* path) {
    const ServedFile* file = context.files.find(path);
    response.status = file ? status : 500;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(file ? *file->identity.bytes : "the web build has no admin page\n",
                        file ? file->contentType : "text/plain; charset=utf-8");
}

std::string cookieHeader(const ServerContext& context, const std::string& value, const std::string& life) {
    const bool secure = context.settings.publicUrl.starts_with("https:");
    return std::string(adminCookieName) + "=" + value + "; Path=/admin; HttpOnly; SameSite=Strict" + life +
           (secure ? "; Secure" : "");
}

void showAdmin(ServerContext& context, const Request& request, Response& response) {
    const bool in = signedIn(context, request);
    answerAdminFile(context, response, 200, in ? "/admin/index.html" : "/admin/sign_in.html");
}

// Said in the server's log with the time and the address, never with what
// was given as the token.
void noteFailedSignIn(ServerContext& context, const Request& request, const std::string& why) {
    logLine("a sign-in to the admin from " + request.client + " was refused: " + why);
    context.store.logFailedSignIn(request.client, context.clock.now());
}

void signIn(ServerContext& context, const Request& request, Response& response) {
    // Beyond its allowance an address is refused unheard and unlogged.
    if (!context.signInAllowance.take(request.client)) {
        return refuse(response, 429, "too_many_sign_ins", "too many sign-ins from this address; wait a minute");
    }
    if (!fromOwnOrigin(context, request)) {
        noteFailedSignIn(context, request, "it came from another site");
        return answerAdminFile(context, response, 403, "/admin/sign_in.html");
    }
    const std::optional<std::string> stored = context.store.adminTokenHash();
    const std::string token = formValue(request.body, "token").value_or("");
    if (!stored || !matchesSaltedHash(token, *stored)) {
        noteFailedSignIn(context, request, "not the admin token");
        return answerAdminFile(context, response, 403, "/admin/sign_in.html");
    }
    const std::string cookieValue = randomToken();
    const UtcMilliseconds now = context.clock.now();
    context.store.openAdminSignIn(tokenHash(cookieValue), now, now + signInLife);
    response.setHeader("Set-Cookie", cookieHeader(context, cookieValue, ""));
    response.redirect("/admin", 303);
}

void signOut(ServerContext& context, const Request& request, Response& response) {
    if (!mayAct(context, request, response)) return;
    context.store.closeAdminSignIn(tokenHash(*cookie(request, adminCookieName)));
    response = Response();
    response.setHeader("Set-Cookie", cookieHeader(context, "", "; Max-Age=0"));
    response.redirect("/admin", 303);
}

void downloadExport(ServerContext& context, const Request& request, Response& response) {
    if (!signedIn(context, request)) {
        answerAdminFile(context, response, 403, "/admin/sign_in.html");
        return;
    }
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Content-Disposition", "attachment; filename=\"results.zip\"");
    response.setHeader("Content-Type", "application/zip");
    response.stream = exportZipStream(context.store);
}

}  // namespace

std::vector<Route> adminRoutes(ServerContext& context) {
    const auto route = [&context](const char* method, const char* path, std::size_t bodyLimit, RouteAction action) {
        return contextRoute(context, method, path, bodyLimit, action);
    };
    constexpr std::size_t formLimit = 4096;
    std::vector<Route> routes{route("GET", "/admin", 0, showAdmin), route("POST", "/admin/login", formLimit, signIn),
                              route("POST", "/admin/logout", formLimit, signOut),
                              route("GET", "/admin/export.zip", 0, downloadExport)};
    for (std::vector<Route>& more :
         std::array{adminApiRoutes(context), adminActionRoutes(context), adminReportRoutes(context)}) {
        routes.insert(routes.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return routes;
}

}  // namespace serve
