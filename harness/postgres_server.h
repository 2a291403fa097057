#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "test_files.h"

namespace testing_support {

// A PostgreSQL server of the test's own: Debian's binaries, a cluster in a
// temporary folder, listening on a free port of 127.0.0.1 only, its unix
// socket in that folder. Run as "nobody" when the test runs as root, since
// initdb refuses root. Stopped and removed with the object.
class PostgresServer {
public:
    // Empty when the binaries are not installed: why the test is skipped.
    static std::string missingBinaries();

    // durable: fsync on, as a real server has it (benchmarks); off makes the
    // tests quicker and changes nothing they check.
    explicit PostgresServer(bool durable = false);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A new empty database, and its URL.
    std::string createDatabase(const std::string& name);
    std::string url(const std::string& database) const;
    int port() const { return port_; }

    // pg_ctl stop -m fast, and start again on the same port.
    void stop();
    void start();
    // pg_ctl stop -m immediate: the server ends as in a crash, the log not
    // yet written lost with its memory.
    void crash();

private:
    void runAsOwner(const std::vector<std::string>& arguments, const std::string& doing) const;

    TempDir folder_;
    std::filesystem::path home_;
    int port_ = 0;
    bool durable_ = false;
    bool running_ = false;
};

}  // namespace testing_support
