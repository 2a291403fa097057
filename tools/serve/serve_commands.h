// What the subcommands of mosaic-serve run, each returning the program's exit
// status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace serve {

struct RunSettings {
    std::filesystem::path studyFile;
    std::string listen = "127.0.0.1:8080";
    std::string databaseUrl;  // empty: the study's SQLite file
    std::string publicUrl;
    std::filesystem::path webFolder;
    std::size_t workers = 64;
    int leaseSeconds = 30;
};

int runServer(const RunSettings& settings);
int exportResults(const std::string& databaseUrl, const std::filesystem::path& out);
int makeAdminToken(const std::string& databaseUrl);

}  // namespace serve
