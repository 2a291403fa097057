// How many results mosaic-serve accepts per second, with what latency, when
// many participants post at once, beside a plain Python endpoint of the same
// requests (bench/serve_peer_endpoint.py) in the same run: each on SQLite and
// on PostgreSQL (a durable server of its own), loaded by serve_load_client,
// and the disk's own rate of durable writes of the same size (write and
// fdatasync) on the same disk. Flushes are counted for every run: the
// server's fsync and fdatasync calls on SQLite, PostgreSQL's WAL syncs
// (pg_stat_wal) on PostgreSQL. Prints a Markdown table, each ratio
// (mosaic ÷ peer) and what made every client retry.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "mosaic_run.h"
#include "online_study.h"
#include "postgres_server.h"

namespace {

using nlohmann::json;
using serve_test::OnlineStudy;
using serve_test::TempDir;
using serve_test::trajectory;
using Clock = std::chrono::steady_clock;

// Measures the rate at which a running server accepts results, once for each database, and sets it
// beside the disk's own rate. main reads the settings, writes one set of recordings, then for each
// database times durable writes, starts a server on that database and runs the load client against
// it as a separate program. The client hands its figures back through a JSON report file, from
// which main prints a table row. Failures travel as exceptions to main, which prints them and
// returns 1.
struct Settings {
    int clients = 200;
    int results = 4000;
    std::size_t resultBytes = 100 * 1024;
};

// Writes of `bytes` each made durable one after another, per second.
double durableWritesPerSecond(const std::filesystem::path& folder, std::size_t bytes, double seconds) {
    std::filesystem::path file = folder / "durable-writes";
    int handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (handle < 0) throw std::runtime_error("cannot write " + file.string());
    std::vector<char> block(bytes, 'r');
    // The file is written round and round within about 64 MiB, so a fast disk does not make it
    // grow without end.
    constexpr off_t wrapAt = 64 * 1024 * 1024;
    off_t offset = 0;
    int writes = 0;
    Clock::time_point start = Clock::now();
    // The clock is read before each write, so the last one may end after the asked time. The rate
    // therefore divides by the measured time, not by seconds.
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        if (::pwrite(handle, block.data(), block.size(), offset) != static_cast<ssize_t>(block.size()) ||
            ::fdatasync(handle) != 0) {
            ::close(handle);
            throw std::runtime_error("cannot write " + file.string() + " durably");
        }
        // With blocks of 102400 bytes, the 656th write starts at 67072000 and runs past the wrap
        // point; the next offset is 67174400 % 67108864 = 65536.
        offset = (offset + static_cast<off_t>(bytes)) % wrapAt;
        ++writes;
    }
    // Taken before the file is closed and removed, so that the clean-up does not lower the rate.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(handle);
    std::filesystem::remove(file);
    return writes / elapsed;
}

// Recordings whose result body, in base64 with the other keys, is about
// resultBytes long.
std::filesystem::path writeRecordings(const TempDir& folder, std::size_t resultBytes) {
    std::filesystem::path recordings = folder / "recordings";
    std::filesystem::create_directory(recordings);
    // Sets 1500 bytes aside for the other keys, turns base64 length into raw bytes (3 for every 4
    // characters) and divides by 8 bytes a record. For 102400 this gives 100900 * 3 / 4 = 75675
    // bytes, or 9459 records.
    const int records = static_cast<int>((resultBytes - 1500) * 3 / 4 / 8);
    for (int index = 0; index < 8; ++index) {
        // Each file is one record shorter than the one before, so the eight differ in content and
        // hash while staying close to the asked size.
        testing_support::writeBytes(recordings / ("R000000" + std::to_string(index) + ".TRJ"),
                                    trajectory(records - index));
    }
    return recordings;
}

// A server whose fsync and fdatasync calls are counted from its start until
// it is stopped, by bench/sync_counter.cpp loaded into it.
class CountedServer {
public:
    CountedServer(const std::filesystem::path& folder, const std::string& name, const std::string& program,
                  const std::vector<std::string>& arguments)
        : counterFile_(folder / (name + "-syncs")) {
        std::ofstream(counterFile_, std::ios::binary) << std::string(sizeof(std::uint64_t), '\0');
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        server_ = testing_support::startProgramWithOutput(
            program, folder, arguments, {{"LD_PRELOAD", SYNC_COUNTER_LIBRARY}, {"SYNC_COUNTER_FILE", counterFile_}},
            ends[1], folder / (name + "-errors.txt"));
        ::close(ends[1]);
        try {
            port_ = listeningPort(ends[0], name);
        } catch (...) {
            ::close(ends[0]);
            stop();
            throw;
        }
        ::close(ends[0]);
    }
    CountedServer(const CountedServer&) = delete;
    CountedServer& operator=(const CountedServer&) = delete;
    ~CountedServer() {
        if (server_ > 0) stop();
    }

    int port() const { return port_; }

    // Ends the server (SIGTERM); returns its fsync and fdatasync calls.
    std::int64_t stop() {
        ::kill(server_, SIGTERM);
        testing_support::waitForExit(server_);
        server_ = -1;
        std::uint64_t calls = 0;
        std::ifstream(counterFile_, std::ios::binary).read(reinterpret_cast<char*>(&calls), sizeof calls);
        return static_cast<std::int64_t>(calls);
    }

private:
    // The port of the line "listening on 127.0.0.1:PORT".
    static int listeningPort(int descriptor, const std::string& name) {
        constexpr std::string_view listening = "listening on 127.0.0.1:";
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (std::size_t at;
             (at = text.find(listening)) == std::string::npos || text.find('\n', at) == std::string::npos;) {
            pollfd entry{descriptor, POLLIN, 0};
            char buffer[512];
            if (Clock::now() > deadline || ::poll(&entry, 1, 200) < 0) break;
            ssize_t count = (entry.revents & (POLLIN | POLLHUP)) ? ::read(descriptor, buffer, sizeof buffer) : 0;
            if (count <= 0 && (entry.revents & POLLHUP)) break;
            if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
        }
        std::size_t at = text.find(listening);
        if (at == std::string::npos) throw std::runtime_error(name + " did not start: " + text);
        return std::stoi(text.substr(at + listening.size()));
    }

    std::filesystem::path counterFile_;
    int server_ = -1;
    int port_ = 0;
};

// PostgreSQL's WAL syncs so far, over the whole server; its statistics
// reach the view within a second of each backend's work.
std::int64_t walSyncs(const std::string& url) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pqxx::connection connection(url);
    pqxx::nontransaction query(connection);
    return query.exec("SELECT wal_sync FROM pg_stat_wal")[0][0].as<std::int64_t>();
}

// Connections the kernel dropped so far because a listening socket's queue
// of connections not yet accepted was full (TcpExt ListenOverflows): a
// client sees no answer and sends again.
std::int64_t listenOverflows() {
    std::ifstream in("/proc/net/netstat");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        if (words.empty() || words[0] != "TcpExt:") continue;
        if (names.empty()) {
            names = words;
            continue;
        }
        for (std::size_t index = 1; index < words.size() && index < names.size(); ++index) {
            if (names[index] == "ListenOverflows") return std::stoll(words[index]);
        }
    }
    return 0;
}

json runLoad(const OnlineStudy& study, int port, const std::filesystem::path& recordings, const Settings& settings,
             const std::string& prefix) {
    std::filesystem::path report = study.folder / (prefix + "-load.json");
    // OnlineStudy has two trials: a result for each per participant.
    testing_support::RunResult run = testing_support::runProgram(
        LOAD_CLIENT_BINARY, study.folder.path(),
        {"--server", "http://127.0.0.1:" + std::to_string(port), "--recordings", recordings.string(), "--participants",
         std::to_string(settings.results / 2), "--clients", std::to_string(settings.clients), "--prefix", prefix,
         "--report", report.string()},
        {});
    if (run.exitCode != 0) {
        throw std::runtime_error("the load client failed (exit " + std::to_string(run.exitCode) + "): " + run.out +
                                 run.err);
    }
    std::ifstream in(report);
    return json::parse(in);
}

struct Measured {
    double resultsPerSecond = 0;
    double p50 = 0;
    double p99 = 0;
    double flushesPerResult = 0;
    std::int64_t retries = 0;
    std::map<std::string, std::int64_t> retryCauses;
    std::int64_t listenOverflows = 0;
    std::string study;  // as the server described it to the load's sessions, JSON text
};

// One server (mosaic-serve or the peer) under the load, its flushes counted.
// Every participant connects from 127.0.0.1, as through the reverse proxy a
// study runs behind, which names each participant's address of its own.
// The peer describes the study as mosaic-serve did (described), so that the
// load posts the same results to both. Sessions per address are not
// limited, so that the load measures the results alone.
Measured measure(const OnlineStudy& study, const std::filesystem::path& recordings, const Settings& settings,
                 const std::string& name, const std::string& url, const std::string* described) {
    const bool mosaic = described == nullptr;
    const std::filesystem::path description = study.folder / (name + "-study.json");
    if (!mosaic) std::ofstream(description) << *described;
    const bool sqlite = url.starts_with("sqlite:");
    const std::int64_t walBefore = sqlite ? 0 : walSyncs(url);
    const std::vector<std::string> arguments =
        mosaic ? std::vector<std::string>{"run",
                                          study.study().string(),
                                          "--listen",
                                          "127.0.0.1:0",
                                          "--web",
                                          study.web().string(),
                                          "--database",
                                          url,
                                          "--create-database",
                                          "--proxy",
                                          "127.0.0.1",
                                          "--sessions-per-address",
                                          "0"}
               : std::vector<std::string>{PEER_ENDPOINT_SCRIPT, "--database", url, "--study", description.string()};
    CountedServer server(study.folder.path(), name, mosaic ? MOSAIC_SERVE_BINARY : "/usr/bin/python3", arguments);
    Measured measured;
    const std::int64_t overflowsBefore = listenOverflows();
    const json load = runLoad(study, server.port(), recordings, settings, name);
    measured.listenOverflows = listenOverflows() - overflowsBefore;
    const std::int64_t syncCalls = server.stop();
    const std::int64_t flushes = sqlite ? syncCalls : walSyncs(url) - walBefore;
    const auto results = load.at("created").get<std::int64_t>() + load.at("repeated").get<std::int64_t>();
    measured.resultsPerSecond = load.at("results_per_second").get<double>();
    measured.p50 = load.at("latency_ms").at("p50").get<double>();
    measured.p99 = load.at("latency_ms").at("p99").get<double>();
    measured.retries = load.at("retries").get<std::int64_t>();
    measured.retryCauses = load.at("retry_causes").get<std::map<std::string, std::int64_t>>();
    measured.study = load.at("study").dump();
    measured.flushesPerResult = static_cast<double>(flushes) / static_cast<double>(std::max<std::int64_t>(results, 1));
    return measured;
}

void printRow(const std::string& database, const std::string& server, const Measured& measured) {
    std::printf("| %s | %s | %.0f | %.1f | %.1f | %.2f | %lld |\n", database.c_str(), server.c_str(),
                measured.resultsPerSecond, measured.p50, measured.p99, measured.flushesPerResult,
                static_cast<long long>(measured.retries));
}

void printRetryCauses(const std::string& run, const Measured& measured) {
    for (const auto& [cause, count] : measured.retryCauses) {
        std::printf("- %s: %lld × %s\n", run.c_str(), static_cast<long long>(count), cause.c_str());
    }
    std::printf("  (connections dropped meanwhile by a full listen queue, on the whole machine: %lld)\n",
                static_cast<long long>(measured.listenOverflows));
}

struct Database {
    std::string name;
    std::string mosaicUrl;
    std::string peerUrl;
    double goal = 0;
};

void benchmark(const Settings& settings) {
    OnlineStudy study;
    const std::filesystem::path recordings = writeRecordings(study.folder, settings.resultBytes);
    testing_support::PostgresServer postgres(true);
    const std::vector<Database> databases = {
        {"SQLite", study.databaseUrl(), "sqlite:" + study.folder.at("peer.sqlite"), 2},
        {"PostgreSQL", postgres.createDatabase("benchmark"), postgres.createDatabase("peer"), 3}};

    std::printf("%d clients, %d results of %zu KB over loopback\n\n", settings.clients, settings.results,
                settings.resultBytes / 1024);
    std::printf(
        "| database | server | results/s | p50 ms | p99 ms | flushes per result | client retries |\n"
        "|---|---|---|---|---|---|---|\n");
    std::vector<std::string> summaries;
    std::vector<std::pair<std::string, Measured>> runs;
    for (const Database& database : databases) {
        const double diskRate = durableWritesPerSecond(study.folder.path(), settings.resultBytes, 3.0);
        const Measured mosaic =
            measure(study, recordings, settings, database.name + "-mosaic", database.mosaicUrl, nullptr);
        const Measured peer =
            measure(study, recordings, settings, database.name + "-peer", database.peerUrl, &mosaic.study);
        printRow(database.name, "mosaic-serve", mosaic);
        printRow(database.name, "Python peer", peer);
        const double rate = mosaic.resultsPerSecond;
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s: mosaic ÷ peer %.2f (goal ≥ %.0f); the disk's durable %zu KB writes %.0f/s, mosaic-serve "
                      "%.2f results per durable write",
                      database.name.c_str(), rate / peer.resultsPerSecond, database.goal, settings.resultBytes / 1024,
                      diskRate, rate / diskRate);
        summaries.emplace_back(line);
        runs.emplace_back(database.name + " mosaic-serve", mosaic);
        runs.emplace_back(database.name + " peer", peer);
    }
    std::printf("\n");
    for (const std::string& summary : summaries) std::printf("%s\n", summary.c_str());
    std::printf("\nwhat each client retry met:\n");
    for (const auto& [run, measured] : runs) printRetryCauses(run, measured);
}

tool::CommandRun addOptions(CLI::App& program) {
    auto settings = std::make_shared<Settings>();
    auto resultKb = std::make_shared<std::size_t>(settings->resultBytes / 1024);
    const auto atLeastOne = CLI::Range(1, std::numeric_limits<int>::max());
    program.add_option("--clients", settings->clients, "participants posting at once")
        ->capture_default_str()
        ->check(atLeastOne);
    program.add_option("--results", settings->results, "results posted in all, two a participant")
        ->capture_default_str()
        ->check(CLI::Range(2, std::numeric_limits<int>::max()));
    program.add_option("--result-kb", *resultKb, "the size of one result")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{2}, std::size_t{64} * 1024));
    return [settings, resultKb] {
        settings->resultBytes = *resultKb * 1024;
        benchmark(*settings);
        return 0;
    };
}

}  // namespace

int main(int argc, char** argv) {
    return tool::runCommand(
        argc, argv, {"serve_benchmark", "results accepted per second by mosaic-serve on each database"}, addOptions);
}
