#include "serve/admin_access.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>

#include "serve/http_answers.h"
#include "serve/secrets.h"

namespace serve {
namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "scheme://host[:port]" of a URL, in lower case; empty for none.
std::string originOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    return lowerCase(url.substr(0, url.find('/', scheme + 3)));
}

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool signedIn(ServerContext& context, const Request& request) {
    const std::optional<std::string> value = cookie(request, adminCookieName);
    return value && context.store.adminSignInHolds(tokenHash(*value), context.clock.now());
}

std::string actionToken(const std::string& cookie) { return tokenHash("admin action " + cookie); }

bool fromOwnOrigin(const ServerContext& context, const Request& request) {
    const std::string site = lowerCase(request.header("Sec-Fetch-Site"));
    if (!site.empty() && site != "same-origin") return false;
    if (!request.hasHeader("Origin")) return true;
    const std::string origin = lowerCase(request.header("Origin"));
    if (!context.settings.publicUrl.empty() && origin == originOf(context.settings.publicUrl)) return true;
    const std::string host = lowerCase(request.header("Host"));
    return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
}

bool mayRead(ServerContext& context, const Request& request, Response& response) {
    if (signedIn(context, request)) return true;
    refuse(response, 403, "not_signed_in", "sign in with the admin token first");
    return false;
}

bool mayAct(ServerContext& context, const Request& request, Response& response) {
    if (!mayRead(context, request, response)) return false;
    const std::string given = request.header(actionTokenHeader);
    if (!fromOwnOrigin(context, request) || !sameText(given, actionToken(*cookie(request, adminCookieName)))) {
        refuse(response, 403, "not_from_admin_page", "admin actions are taken from the signed-in admin page only");
        return false;
    }
    return true;
}

std::string queryValue(const Request& request, const std::string& name) {
    return formValue(request.query, name).value_or("");
}

}  // namespace serve
