#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mosaic_run.h"
#include "png_image.h"
#include "test_files.h"

namespace study_test {

using testing_support::Bytes;
using testing_support::RunResult;
using testing_support::TempDir;

// Script lines: record from the start, pan a little, end with Esc.
inline constexpr const char* recordAndEnd = "0 key r\n0 mouse 250 160\n40 mouse 160 100\n60 key 0x1B\n";
// Records while panning to and fro for longer than any test waits.
std::string recordForever();

// A study in a temporary folder: data sets in sets/, the study file, its
// scripts, and results/ once it has run.
class StudyFolder {
public:
    TempDir folder;
    // Set for the runner, which the viewer inherits.
    std::map<std::string, std::string> environment;

    std::filesystem::path sets() const { return folder / "sets"; }
    std::filesystem::path results() const { return folder / "results"; }
    std::filesystem::path study() const { return folder / "study.toml"; }

    // A pattern data set, or one of a single colour.
    void addDataSet(const std::string& name) const;
    void addPlainDataSet(const std::string& name, std::uint8_t colour) const;
    void writeScript(const std::string& name, const std::string& lines) const;
    // The study file: data = "sets", instructions, then the text given.
    void writeStudy(const std::string& trials) const;

    RunResult run(const std::vector<std::string>& arguments) const;
    // Started without waiting: its pid. Its standard output goes to the
    // file given, else nowhere.
    int start(const std::vector<std::string>& arguments, const std::filesystem::path& output = "/dev/null") const;

    nlohmann::json sidecar(const std::string& participant, const std::string& stem) const;
    // All sidecars of a participant, by recording name.
    std::vector<nlohmann::json> sidecars(const std::string& participant) const;
    std::vector<std::string> csvLines() const;
};

// `[[trial]]` text for a data set and script.
std::string trialText(const std::string& dataSet, const std::string& script, const std::string& more = "");

// The pid of the only child of a process, or 0 while it has none.
int onlyChildOf(int pid);
// Waits until the file exists and holds at least size bytes; false after 20 seconds.
bool waitForFile(const std::filesystem::path& file, std::uintmax_t size = 0);

using testing_support::sha256Hex;

// The fields of a trials.csv line split at its commas; the runner's fields in
// these tests hold no commas.
std::vector<std::string> csvFields(const std::string& line);

}  // namespace study_test
