#include "postgres_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "mosaic_run.h"

namespace testing_support {
namespace {

const std::filesystem::path binaries = "/usr/lib/postgresql/15/bin";
constexpr const char* superuser = "mosaic";

// A port the kernel just handed out on 127.0.0.1, free a moment ago.
int freePort() {
    int socketHandle = socket(AF_INET, SOCK_STREAM, 0);
    if (socketHandle < 0) throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socketHandle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(socketHandle);
        throw std::runtime_error("cannot bind a free port on 127.0.0.1");
    }
    close(socketHandle);
    return ntohs(address.sin_port);
}

bool runningAsRoot() { return geteuid() == 0; }

}  // namespace

std::string PostgresServer::missingBinaries() {
    for (const char* program : {"initdb", "pg_ctl", "createdb"}) {
        if (access((binaries / program).c_str(), X_OK) != 0) {
            return (binaries / program).string() + " is missing: install postgresql (scripts/install-deps.sh)";
        }
    }
    return "";
}

PostgresServer::PostgresServer(bool durable) : home_(folder_ / "cluster"), durable_(durable) {
    std::filesystem::create_directory(home_);
    if (runningAsRoot()) {
        // nobody must pass through the temporary folder and own the cluster's.
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        runProgram("/usr/bin/chown", folder_.path(), {"nobody:nogroup", home_.string()}, {});
    }
    runAsOwner({(binaries / "initdb").string(), "-D", (home_ / "data").string(), "-U", superuser, "--auth=trust", "-E",
                "UTF8", "--no-sync", "--no-instructions"},
               "initdb");
    port_ = freePort();
    start();
}

PostgresServer::~PostgresServer() {
    if (running_) {
        try {
            runAsOwner(
                {(binaries / "pg_ctl").string(), "stop", "-D", (home_ / "data").string(), "-m", "immediate", "-w"},
                "pg_ctl stop");
        } catch (const std::exception&) {
            // The folder goes anyway; a server left running has lost its files.
        }
    }
}

void PostgresServer::start() {
    std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + home_.string() +
                          (durable_ ? "" : " -c fsync=off -c synchronous_commit=off -c full_page_writes=off") +
                          " -c max_connections=200";
    runAsOwner({(binaries / "pg_ctl").string(), "start", "-D", (home_ / "data").string(), "-l",
                (home_ / "server.log").string(), "-w", "-t", "60", "-o", options},
               "pg_ctl start");
    running_ = true;
}

void PostgresServer::crash() {
    runAsOwner({(binaries / "pg_ctl").string(), "stop", "-D", (home_ / "data").string(), "-m", "immediate", "-w"},
               "pg_ctl stop");
    running_ = false;
}

void PostgresServer::stop() {
    runAsOwner({(binaries / "pg_ctl").string(), "stop", "-D", (home_ / "data").string(), "-m", "fast", "-w"},
               "pg_ctl stop");
    running_ = false;
}

std::string PostgresServer::createDatabase(const std::string& name) {
    runAsOwner(
        {(binaries / "createdb").string(), "-h", home_.string(), "-p", std::to_string(port_), "-U", superuser, name},
        "createdb");
    return url(name);
}

std::string PostgresServer::url(const std::string& database) const {
    return "postgresql://" + std::string(superuser) + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

void PostgresServer::runAsOwner(const std::vector<std::string>& arguments, const std::string& doing) const {
    std::vector<std::string> command = arguments;
    std::string program = command.front();
    if (runningAsRoot()) {
        command.insert(command.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program});
        command.erase(command.begin() + 5);
        program = "/usr/bin/setpriv";
    } else {
        command.erase(command.begin());
    }
    RunResult result = runProgram(program, home_, command, {});
    if (result.exitCode != 0) {
        throw std::runtime_error(doing + " failed (" + std::to_string(result.exitCode) + "): " + result.err +
                                 result.out);
    }
}

}  // namespace testing_support
