// The study online: the page and its files, the participants' API over the
// result store, and the signed-in admin pages, on one HTTP server.
#pragma once

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "serve/guarded_server.h"
#include "serve/served_files.h"
#include "serve/store/result_store.h"
#include "study_model/study_file.h"

namespace serve {

struct ServerSettings {
    std::string publicUrl;  // where participants reach the server, for links
    int leaseSeconds = 30;  // a participant's session lasts this long past its last heartbeat
    int heartbeatSeconds = 10;
    std::size_t workers = 64;
};

// The admin's signed-in browsers: cookies of a day's life, kept in memory
// only as hashes.
class AdminSessions {
public:
    std::string open();
    bool isOpen(const std::string& cookie);

private:
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> expiries_;
};

struct ServerContext {
    const study::Study& study;
    const ServedFiles& files;
    ResultStore& store;
    ServerSettings settings;
    nlohmann::json description;
    std::map<int, nlohmann::json> trialFacts;
    AdminSessions admins;
};

class StudyServer {
public:
    StudyServer(const study::Study& study, const ServedFiles& files, ResultStore& store, ServerSettings settings);

    // False when the address cannot be listened on; errno says why.
    bool bind(const std::string& host, int port);
    int port() const { return port_; }
    // Serves until stop() is called, from another thread or a signal's watcher.
    void serve();
    void stop();

private:
    ServerContext context_;
    GuardedServer http_;
    int port_ = 0;
};

// The participants' API: /api/session, heartbeat, attempts, results, status.
void addApiRoutes(httplib::Server& http, ServerContext& context);
// /admin, its sign-in and the export as a zip.
void addAdminRoutes(httplib::Server& http, ServerContext& context);

}  // namespace serve
