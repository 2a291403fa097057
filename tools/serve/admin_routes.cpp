// The study's admin pages: a sign-in with the admin token, the progress of
// the study, and every result as the folder tree mosaic-study writes, zipped.
// Plain HTML from the server, every text escaped, no scripts.
#include <filesystem>

#include "common/html_text.h"
#include "serve/export_zip.h"
#include "serve/http_answers.h"
#include "serve/secrets.h"
#include "serve/study_server.h"
#include "study_model/trial_results.h"

namespace serve {
namespace {

constexpr const char* cookieName = "mosaic_admin";

std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + tool::htmlEscaped(title) +
           "</title></head>\n<body>\n<h1>" + tool::htmlEscaped(title) + "</h1>\n" + body + "</body></html>\n";
}

void answerPage(Response& response, int status, const std::string& html) {
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.setContent(html, "text/html; charset=utf-8");
}

std::string loginForm(const std::string& note) {
    return page("mosaic study: sign in",
                (note.empty() ? "" : "<p>" + tool::htmlEscaped(note) + "</p>\n") +
                    "<form method=\"post\" action=\"/admin/login\">\n<label>Admin token "
                    "<input type=\"password\" name=\"token\" autocomplete=\"current-password\" required></label>\n"
                    "<button type=\"submit\">Sign in</button>\n</form>\n");
}

std::string row(const std::string& name, const std::string& value) {
    return "<tr><th scope=\"row\">" + tool::htmlEscaped(name) + "</th><td>" + tool::htmlEscaped(value) + "</td></tr>\n";
}

// Each result the page kept because it was larger than the study takes: who
// holds it, and how large it is against the limit to raise for it.
std::string refusedResultsTable(const ServerContext& context, const std::vector<RefusedResult>& refused) {
    std::string table = "<h2>Results refused for their size</h2>\n<p>max_result_bytes is " +
                        std::to_string(context.study.online.maxResultBytes) +
                        "; a participant whose browser keeps a larger result sends it when they open their link "
                        "again under a study that takes it.</p>\n<table>\n";
    for (const RefusedResult& result : refused) {
        table += row(result.participant + ", trial " + std::to_string(result.trial) + " at position " +
                         std::to_string(result.position) + ", attempt " + std::to_string(result.attempt),
                     std::to_string(result.resultBytes) + " bytes, " + study::utcText(result.notedAt));
    }
    return table + "</table>\n";
}

std::string progressPage(ServerContext& context, const Progress& progress) {
    std::string body = "<p>" + tool::htmlEscaped(context.study.file.filename().string()) + ", " +
                       std::to_string(context.study.trials.size()) + " trials.</p>\n<table>\n";
    body += row("participants started", std::to_string(progress.participantsStarted));
    body += row("in progress", std::to_string(progress.participantsInProgress));
    body += row("completed", std::to_string(progress.participantsCompleted));
    body += row("open sessions", std::to_string(progress.activeSessions));
    body += row("attempts without a result", std::to_string(progress.incompleteAttempts));
    body += row("results refused for their size, kept in the browser", std::to_string(progress.refusedResults.size()));
    body += row("visits turned away for their device (since the server started)",
                std::to_string(context.refusedVisits.counted()));
    if (context.study.online.consent) {
        body += row("consents declined", std::to_string(progress.consentsDeclined));
    }
    body += row("last activity", progress.lastActivity ? study::utcText(*progress.lastActivity) : "none yet");
    body += "</table>\n<h2>Results per trial</h2>\n<table>\n";
    for (const study::Trial& trial : context.study.trials) {
        const auto found = progress.resultsPerTrial.find(trial.number);
        body += row("trial " + std::to_string(trial.number) + " (" + trial.dataSet + ")",
                    std::to_string(found == progress.resultsPerTrial.end() ? 0 : found->second));
    }
    body += "</table>\n";
    if (!progress.refusedResults.empty()) body += refusedResultsTable(context, progress.refusedResults);
    body +=
        "<p><a href=\"/admin/export.zip\">Download every result (zip)</a></p>\n"
        "<form method=\"post\" action=\"/admin/logout\"><button type=\"submit\">Sign out</button></form>\n";
    return page("mosaic study: progress", body);
}

// Signed in, and under the admin token that holds now: a new token ends
// every sign-in made with the old one.
bool signedIn(ServerContext& context, const Request& request) {
    const std::optional<std::string> value = cookie(request, cookieName);
    return value && context.admins.isOpen(*value, context.store.adminTokenHash());
}

std::string cookieHeader(const ServerContext& context, const std::string& value, const std::string& life) {
    const bool secure = context.settings.publicUrl.starts_with("https:");
    return std::string(cookieName) + "=" + value + "; Path=/admin; HttpOnly; SameSite=Strict" + life +
           (secure ? "; Secure" : "");
}

void showAdmin(ServerContext& context, const Request& request, Response& response) {
    if (!signedIn(context, request)) {
        answerPage(response, 200, loginForm(""));
        return;
    }
    answerPage(response, 200, progressPage(context, context.store.progress(context.clock.now())));
}

void signIn(ServerContext& context, const Request& request, Response& response) {
    const std::optional<std::string> stored = context.store.adminTokenHash();
    const std::string token = formValue(request.body, "token").value_or("");
    if (!stored || !matchesSaltedHash(token, *stored)) {
        answerPage(response, 403, loginForm("That is not the admin token."));
        return;
    }
    response.setHeader("Set-Cookie", cookieHeader(context, context.admins.open(*stored), ""));
    response.redirect("/admin", 303);
}

void signOut(ServerContext& context, const Request& request, Response& response) {
    if (const std::optional<std::string> value = cookie(request, cookieName)) context.admins.close(*value);
    response.setHeader("Set-Cookie", cookieHeader(context, "", "; Max-Age=0"));
    response.redirect("/admin", 303);
}

void downloadExport(ServerContext& context, const Request& request, Response& response) {
    if (!signedIn(context, request)) {
        answerPage(response, 403, loginForm("Sign in to download the results."));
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
    return {route("GET", "/admin", 0, showAdmin), route("POST", "/admin/login", formLimit, signIn),
            route("POST", "/admin/logout", formLimit, signOut), route("GET", "/admin/export.zip", 0, downloadExport)};
}

}  // namespace serve
