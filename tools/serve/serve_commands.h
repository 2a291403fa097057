// What the subcommands of mosaic-serve run, each returning the program's exit
// status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace serve {

struct RunSettings {
    std::filesystem::path studyFile;
    std::string listen = "127.0.0.1:8080";
    std::string databaseUrl;  // empty: the study's SQLite file
    std::string publicUrl;
    std::filesystem::path webFolder;
    std::size_t workers = 64;
    std::size_t connectionsPerAddress = 32;
    std::vector<std::string> proxies;  // the reverse proxy's addresses
    int leaseSeconds = 30;
    // For tests: the server's clock moved on by the milliseconds in this
    // file, and every connection deadline this many milliseconds.
    std::filesystem::path clockOffsetFile;
    int connectionDeadlinesMs = 0;
    bool createDatabase = false;  // the study's first start: its SQLite file is made here
};

int runServer(const RunSettings& settings);
int exportResults(const std::string& databaseUrl, const std::filesystem::path& out);
int makeAdminToken(const std::string& databaseUrl);

}  // namespace serve
