// How many results mosaic-serve accepts per second, with what latency, when
// many participants post at once: the real server on 127.0.0.1 with SQLite
// and with PostgreSQL (a durable server of its own), loaded by
// serve_load_client, beside the disk's own rate of durable writes of the same
// size (write and fdatasync) measured in the same run on the same disk.
// Prints a Markdown table.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "postgres_server.h"
#include "serve_harness.h"

namespace {

using namespace serve_test;
using Clock = std::chrono::steady_clock;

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
    constexpr off_t wrapAt = 64 * 1024 * 1024;
    off_t offset = 0;
    int writes = 0;
    Clock::time_point start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        if (::pwrite(handle, block.data(), block.size(), offset) != static_cast<ssize_t>(block.size()) ||
            ::fdatasync(handle) != 0) {
            ::close(handle);
            throw std::runtime_error("cannot write " + file.string() + " durably");
        }
        offset = (offset + static_cast<off_t>(bytes)) % wrapAt;
        ++writes;
    }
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
    const int records = static_cast<int>((resultBytes - 1500) * 3 / 4 / 8);
    for (int index = 0; index < 8; ++index) {
        testing_support::writeBytes(recordings / ("R000000" + std::to_string(index) + ".TRJ"),
                                    trajectory(records - index));
    }
    return recordings;
}

json runLoad(const OnlineStudy& study, const RunningServer& server, const std::filesystem::path& recordings,
             const Settings& settings, const std::string& prefix) {
    std::filesystem::path report = study.folder / (prefix + "-load.json");
    // OnlineStudy has two trials: a result for each per participant.
    testing_support::RunResult run = testing_support::runProgram(
        LOAD_CLIENT_BINARY, study.folder.path(),
        {"--server", "http://127.0.0.1:" + std::to_string(server.port()), "--recordings", recordings.string(),
         "--participants", std::to_string(settings.results / 2), "--clients", std::to_string(settings.clients),
         "--prefix", prefix, "--report", report.string()},
        {});
    if (run.exitCode != 0) throw std::runtime_error("the load client failed: " + run.out + run.err);
    std::ifstream in(report);
    return json::parse(in);
}

// Prints the table, a row for each database.
int runBenchmark(const Settings& settings) {
    OnlineStudy study;
    const std::filesystem::path recordings = writeRecordings(study.folder, settings.resultBytes);
    testing_support::PostgresServer postgres(true);
    const std::vector<std::pair<std::string, std::string>> databases = {
        {"SQLite", study.databaseUrl()}, {"PostgreSQL", postgres.createDatabase("benchmark")}};

    std::printf("%d clients, %d results of %zu KB over loopback\n\n", settings.clients, settings.results,
                settings.resultBytes / 1024);
    std::printf(
        "| database | results/s | p50 ms | p99 ms | durable %zu KB writes/s | results per write | "
        "headroom over 30/s |\n|---|---|---|---|---|---|---|\n",
        settings.resultBytes / 1024);
    for (const auto& [name, url] : databases) {
        const double diskRate = durableWritesPerSecond(study.folder.path(), settings.resultBytes, 3.0);
        RunningServer server(study, {"--database", url});
        const json report = runLoad(study, server, recordings, settings, name);
        const double rate = report.at("results_per_second").get<double>();
        std::printf("| %s | %.0f | %.1f | %.1f | %.0f | %.2f | %.0f× |\n", name.c_str(), rate,
                    report.at("latency_ms").at("p50").get<double>(), report.at("latency_ms").at("p99").get<double>(),
                    diskRate, rate / diskRate, rate / 30.0);
    }
    return 0;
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
        return runBenchmark(*settings);
    };
}

}  // namespace

int main(int argc, char** argv) {
    return tool::runCommand(
        argc, argv, {"serve_benchmark", "results accepted per second by mosaic-serve on each database"}, addOptions);
}
