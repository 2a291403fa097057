// The study online: the page and its files, the participants' API over the
// result store, and the signed-in admin pages, on one HTTP server.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "serve/address_allowance.h"
#include "serve/http_server.h"
#include "serve/participant_sessions.h"
#include "serve/served_files.h"
#include "serve/server_clock.h"
#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

struct ServerSettings {
    std::string publicUrl;  // where participants reach the server, for links
    int leaseSeconds = 30;  // a participant's session lasts this long past its last heartbeat
    int heartbeatSeconds = 10;
    // For tests only: participants this server makes are marked scripted,
    // and the page plays their trials' scripts instead of them.
    bool playScripts = false;
    // Sessions one client address may open in sessionWindow, refilled
    // evenly; 0: no limit.
    std::size_t sessionsPerAddress = 60;
    HttpLimits limits;
};

inline constexpr UtcMilliseconds sessionWindow = 10 * 60 * 1000;

// Admin sign-ins one client address may try: 30, then one every 20 s, so
// that guessing is slow and the log of failed ones grows at that pace.
inline constexpr std::size_t signInBurst = 30;
inline constexpr UtcMilliseconds signInWindow = 10 * 60 * 1000;

// Visits the page turned away because the device lacks what the study needs,
// before any session: counted in memory since the server started, at most
// perMinute in a minute, so that a client that sends the count in a loop
// moves the figure by a bounded amount only.
class RefusedVisits {
public:
    static constexpr std::uint64_t perMinute = 120;
    explicit RefusedVisits(const ServerClock& clock) : clock_(clock) {}
    // False when the minute's count is full and this one is not counted.
    bool count();
    std::uint64_t counted();

private:
    const ServerClock& clock_;
    std::mutex mutex_;
    UtcMilliseconds minuteStart_ = 0;
    std::uint64_t inMinute_ = 0;
    std::uint64_t counted_ = 0;
};

struct ServerContext {
    const study::Study& study;
    const ServedFiles& files;
    ResultStore& store;
    const ServerClock& clock;
    ServerSettings settings;
    nlohmann::json description;          // what the page runs a participant's trials with
    nlohmann::json scriptedDescription;  // the same with the scripts, for scripted participants
    std::map<int, nlohmann::json> trialFacts;
    RefusedVisits refusedVisits;
    nlohmann::json entry;            // what a newcomer is asked before the first trial
    RefusedVisits declinedConsents;  // bounds how fast the store's count of them moves
    ParticipantSessions sessions;
    AddressAllowance sessionAllowance;  // sessions opened per client address
    AddressAllowance signInAllowance;   // admin sign-ins tried per client address
};

class StudyServer {
public:
    StudyServer(const study::Study& study, const ServedFiles& files, ResultStore& store, const ServerClock& clock,
                const ServerSettings& settings);

    // False when the address cannot be listened on; errno says why.
    bool bind(const std::string& host, int port) { return http_.bind(host, port); }
    int port() const { return http_.port(); }
    // Serves until stop() is called, from another thread or a signal's watcher.
    void serve() { http_.serve(); }
    void stop() { http_.stop(); }

private:
    ServerContext context_;
    HttpServer http_;
};

// A route that runs an action on the server's context.
using RouteAction = void (*)(ServerContext&, const Request&, Response&);
Route contextRoute(ServerContext& context, const char* method, const char* path, std::size_t bodyLimit,
                   RouteAction action);

// The participants' API: /api/session, heartbeat, attempts, results, status,
// and the study's devices with the count of visits turned away for theirs.
std::vector<Route> apiRoutes(ServerContext& context);
// /api/delivery, /api/attempts/note and /api/session/release: the server's
// terms of delivery, the page's word on attempts whose result may never
// come, and a closing window's release of its lease.
std::vector<Route> deliveryRoutes(ServerContext& context);
// /admin: its page, sign-in and sign-out, the export as a zip, the admin's
// JSON and the study report.
std::vector<Route> adminRoutes(ServerContext& context);

}  // namespace serve
