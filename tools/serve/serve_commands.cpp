#include "serve/serve_commands.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <regex>
#include <thread>

#include "common/tool_error.h"
#include "common/viewer_command.h"
#include "serve/changed_study.h"
#include "serve/export_tree.h"
#include "serve/secrets.h"
#include "serve/served_files.h"
#include "serve/study_links.h"
#include "serve/study_server.h"
#include "study_model/study_check.h"

namespace serve {
namespace {

struct ListenAddress {
    std::string host;
    int port = 0;
};

// A host with colons must stand in brackets, which are taken off: [::1]:8080 gives the host ::1
// and the port 8080, while ::1:8080 is refused. At most five digits reach std::stoi, so it cannot
// overflow before the comparison with 65535.
ListenAddress listenAddress(const std::string& text) {
    static const std::regex form(R"((\[[0-9A-Fa-f:.]+\]|[^:\[\]]+):([0-9]{1,5}))");
    std::smatch match;
    if (!std::regex_match(text, match, form) || std::stoi(match[2]) > 65535) {
        throw tool::InputError("--listen " + text + ": give HOST:PORT, e.g. 127.0.0.1:8080");
    }
    std::string host = match[1];
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    return {host, std::stoi(match[2])};
}

std::string defaultDatabase(const std::filesystem::path& studyFile) {
    // Made absolute so that the URL does not depend on the working directory: study.toml in /srv/a
    // gives sqlite:/srv/a/study.results.sqlite.
    const std::filesystem::path absolute = std::filesystem::absolute(studyFile);
    return "sqlite:" + (absolute.parent_path() / (absolute.stem().string() + ".results.sqlite")).string();
}

// The check mosaic-study runs before a study, as far as it concerns the
// participant's browser: it plays no script and records into the database.
bool studyRefused(const study::Study& study, const std::filesystem::path& studyFile) {
    std::vector<study::StudyProblem> problems =
        study::studyProblems(study, tool::viewerBesideThisProgram(), study::StudyRunner::online);
    if (study.groupAssignment == study::GroupAssignment::given) {
        problems.push_back({0,
                            "group_assignment = \"given\" needs a group for each participant, which an online "
                            "study does not ask for; use \"rotation\""});
    }
    for (const study::StudyProblem& problem : problems) {
        std::cerr << "mosaic-serve: " << study::problemLine(studyFile, problem) << '\n';
    }
    return !problems.empty();
}

void printNewToken(const std::string& token) {
    std::cout << "admin token (shown only now; keep it, or make a new one with mosaic-serve admin-token): " << token
              << std::endl;
}

// Stops the server at SIGINT or SIGTERM; the signals are blocked in every
// thread and taken here, so that no handler runs inside a request.
std::thread stopOnSignal(StudyServer& server, sigset_t signals) {
    // The server is captured by reference, so this thread must be joined before the server is
    // destroyed.
    return std::thread([&server, signals] {
        int taken = 0;
        sigwait(&signals, &taken);
        server.stop();
    });
}

ServerSettings serverSettings(const RunSettings& settings) {
    ServerSettings server;
    server.publicUrl = settings.publicUrl;
    server.leaseSeconds = settings.leaseSeconds;
    server.playScripts = settings.playScriptsForTests;
    server.sessionsPerAddress = settings.sessionsPerAddress;
    server.limits.workers = settings.workers;
    server.limits.connectionsPerAddress = settings.connectionsPerAddress;
    server.limits.connections = settings.connections;
    server.limits.proxies = settings.proxies;
    if (settings.connectionDeadlinesMs > 0) {
        const std::chrono::milliseconds deadline(settings.connectionDeadlinesMs);
        server.limits.headerDeadline = server.limits.rateWindow = server.limits.idleKeepAlive = deadline;
    }
    return server;
}

std::unique_ptr<ServerClock> serverClock(const RunSettings& settings) {
    if (settings.clockOffsetFile.empty()) return std::make_unique<SystemClock>();
    return std::make_unique<OffsetClock>(settings.clockOffsetFile);
}

std::filesystem::path webFolder(const std::filesystem::path& given) {
    return given.empty() ? tool::viewerBesideThisProgram().parent_path() / "web" : given;
}

}  // namespace

int checkStudy(const std::filesystem::path& studyFile, const std::filesystem::path& web) {
    const study::Study study = study::readStudy(studyFile);
    if (studyRefused(study, studyFile)) return 1;
    const ServedFiles files(webFolder(web), study, false);
    std::cout << studyFile.string() << ": " << study.trials.size() << " trials, ready to serve\n";
    return 0;
}

int runServer(const RunSettings& settings) {
    const ListenAddress address = listenAddress(settings.listen);
    const study::Study study = study::readStudy(settings.studyFile);
    if (studyRefused(study, settings.studyFile)) return 1;
    const ServedFiles files(webFolder(settings.webFolder), study, settings.playScriptsForTests);
    if (settings.playScriptsForTests) {
        std::cerr << "mosaic-serve: --play-scripts-for-tests: the page plays each trial's script instead of the "
                     "participant; those participants are marked scripted and left out of the export\n";
    }
    const std::string databaseUrl =
        settings.databaseUrl.empty() ? defaultDatabase(settings.studyFile) : settings.databaseUrl;
    const std::unique_ptr<ResultStore> store = openResultStore(
        databaseUrl, settings.createDatabase ? DatabaseCreation::createIfMissing : DatabaseCreation::existing);
    const std::unique_ptr<ServerClock> clock = serverClock(settings);
    if (!admitChangedStudy(study, *store, settings.acceptChangedStudy, clock->now(), std::cerr)) return 1;
    bool tokenShown = false;
    if (!store->adminTokenHash()) {
        const std::string token = randomToken();
        tokenShown = store->setAdminTokenHashIfNone(saltedHash(token));
        if (tokenShown) printNewToken(token);
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    StudyServer server(study, files, *store, *clock, serverSettings(settings));
    if (!server.bind(address.host, address.port)) {
        std::cerr << "mosaic-serve: cannot listen on " << settings.listen << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::string publicUrl = settings.publicUrl;
    if (publicUrl.empty()) {
        const bool v6 = address.host.find(':') != std::string::npos;
        publicUrl = "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(server.port());
    }
    while (publicUrl.ends_with('/')) publicUrl.pop_back();
    std::cout << "listening on " << address.host << ":" << server.port() << "\n";
    for (const std::string& line : printedLinks(study.online, publicUrl)) std::cout << line << "\n";
    std::cout << "admin: " << publicUrl << "/admin"
              << (tokenShown ? "" : " (with the token printed at the first start; admin-token makes a new one)")
              << std::endl;
    std::thread watcher = stopOnSignal(server, signals);
    server.serve();
    ::kill(::getpid(), SIGTERM);  // blocked in every thread: the watcher takes it and ends
    watcher.join();
    return 0;
}

int exportResults(const std::string& databaseUrl, const std::filesystem::path& out, const ExportChoice& choice) {
    writeExportTree(*openResultStore(databaseUrl), out, choice);
    std::cout << "wrote the results to " << out.string() << '\n';
    return 0;
}

int makeAdminToken(const std::string& databaseUrl) {
    const std::string token = randomToken();
    // Stored before it is printed, so that if storing throws, no useless token is shown.
    openResultStore(databaseUrl)->setAdminTokenHash(saltedHash(token));
    printNewToken(token);
    return 0;
}

}  // namespace serve
