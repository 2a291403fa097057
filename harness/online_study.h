// A study folder for build/mosaic-serve in a temporary folder, and the
// recordings its participants send: what the serve tests and the serve
// benchmark both start a server on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace serve_test {

using testing_support::Bytes;
using testing_support::TempDir;

// A study folder: data sets in sets/, a stand-in web build in web/ (the
// page's files as the server must serve them, not the real page, and the
// admin's real page in web/admin/), the study file, and its database once
// the server ran.
class OnlineStudy {
public:
    TempDir folder;

    explicit OnlineStudy(std::string fileName = "study.toml");
    std::filesystem::path study() const { return folder / fileName_; }
    std::filesystem::path web() const { return folder / "web"; }
    std::string databaseUrl() const {
        return "sqlite:" + (folder / (study().stem().string() + ".results.sqlite")).string();
    }
    // The options that give a server this study's clock, which
    // advanceClock moves on without anyone waiting.
    std::vector<std::string> clockOptions() const;
    void advanceClock(int milliseconds) const;
    // The study file: data = "sets" and the keys in top, two trials on data
    // set EARTH (the second a smaller viewport), then the tables given.
    void writeStudy(const std::string& top = "", const std::string& tables = "") const;

private:
    std::string fileName_;
};

// Records (x, y, zoom, ticks) of the trajectory format, made by the test's
// own encoder.
Bytes trajectory(int records);
}  // namespace serve_test
