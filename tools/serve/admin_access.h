// Who may use the admin pages, and the pieces the admin's routes share. A
// sign-in is a cookie (HttpOnly, SameSite=Strict, Path=/admin) that holds
// while the admin token it was made under does. Every action is a POST that
// comes from this server's own admin page: its Origin, when the browser
// sends one, is this server's, and it carries the action token that only a
// page signed in can read, which no other site can set on a request.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "serve/study_server.h"

namespace serve {

inline constexpr const char* adminCookieName = "mosaic_admin";
inline constexpr const char* actionTokenHeader = "X-Mosaic-Action-Token";

// Signed in on any server of the study: the database keeps each sign-in (as
// the hash of its cookie) until it expires or is signed out, and a new admin
// token ends them all.
bool signedIn(ServerContext& context, const Request& request);
// The action token of a sign-in: derived from its cookie, so that every
// instance knows it without keeping it.
std::string actionToken(const std::string& cookie);
// Whether a request that changes something comes from a page of this
// server: its Origin, where sent, is the public URL's or the Host's, and
// Sec-Fetch-Site, where sent, says same-origin.
bool fromOwnOrigin(const ServerContext& context, const Request& request);
// Signed in, from this server's own page and with the sign-in's action
// token; otherwise answers 403 and returns false.
bool mayAct(ServerContext& context, const Request& request, Response& response);
// Signed in; otherwise answers 403 (JSON) and returns false.
bool mayRead(ServerContext& context, const Request& request, Response& response);

// The parameter of the request's query, decoded; empty when not given.
std::string queryValue(const Request& request, const std::string& name);

// The admin's JSON: the overview, participants, attempts, recordings and
// sidecars to download, and the actions.
std::vector<Route> adminApiRoutes(ServerContext& context);
// Exclude, restore and delete a participant; open, pause and close the
// study; the log of what was done.
std::vector<Route> adminActionRoutes(ServerContext& context);
// The study report over the results as they stand.
std::vector<Route> adminReportRoutes(ServerContext& context);

}  // namespace serve
