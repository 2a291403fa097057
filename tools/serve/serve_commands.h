// What the subcommands of mosaic-serve run, each returning the program's exit
// status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "serve/export_tree.h"

namespace serve {

struct RunSettings {
    std::filesystem::path studyFile;
    std::string listen = "127.0.0.1:8080";
    std::string databaseUrl;  // empty: the study's SQLite file
    std::string publicUrl;
    std::filesystem::path webFolder;
    std::size_t workers = 64;
    std::size_t connectionsPerAddress = 32;
    std::size_t connections = 4096;    // open at once, from all addresses
    std::vector<std::string> proxies;  // the reverse proxy's addresses
    int leaseSeconds = 30;
    // For tests: the server's clock moved on by the milliseconds in this
    // file, and every connection deadline this many milliseconds.
    std::filesystem::path clockOffsetFile;
    int connectionDeadlinesMs = 0;
    bool createDatabase = false;  // the study's first start: its SQLite file is made here
    // Go on with a study whose trials changed since participants began,
    // recorded for each of them.
    bool acceptChangedStudy = false;
    std::size_t sessionsPerAddress = 60;  // in 10 minutes; 0: no limit
    // For tests only: the page plays each trial's script for the
    // participants this server makes, who are marked scripted.
    bool playScriptsForTests = false;
};

// What run refuses of the study and its files, with nothing started.
int checkStudy(const std::filesystem::path& studyFile, const std::filesystem::path& web);
int runServer(const RunSettings& settings);
int exportResults(const std::string& databaseUrl, const std::filesystem::path& out, const ExportChoice& choice);
int makeAdminToken(const std::string& databaseUrl);

}  // namespace serve
