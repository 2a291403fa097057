// Study folders made in temporary directories, and build/mosaic-study run on them.
#include "study_harness.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace study_test {

using namespace testing_support;

void StudyFolder::addDataSet(const std::string& name) const { writePatternDataSet(sets() / name); }

void StudyFolder::addPlainDataSet(const std::string& name, std::uint8_t colour) const {
    TileLayout layouts[4] = {plainTile(320, 200, colour, 1), plainTile(320, 200, colour), plainTile(320, 200, colour),
                             plainTile(320, 200, colour)};
    writeDataSet(sets() / name, layouts);
}

void StudyFolder::writeScript(const std::string& name, const std::string& lines) const {
    folder.writeFile(name, lines);
}

void StudyFolder::writeStudy(const std::string& trials) const {
    folder.writeFile("study.toml", "data = \"sets\"\ninstructions = \"Look around.\"\n" + trials);
}

RunResult StudyFolder::run(const std::vector<std::string>& arguments) const {
    // The environment is handed over at each call, so a test sets its variables before it calls
    // run or start.
    return runProgram(MOSAIC_STUDY_BINARY, folder.path(), arguments, environment);
}

int StudyFolder::start(const std::vector<std::string>& arguments, const std::filesystem::path& output) const {
    // The runner's errors go to a file of their own in the study folder, so the output file given
    // holds standard output alone and can be read while the runner lives.
    return startProgram(MOSAIC_STUDY_BINARY, folder.path(), arguments, environment, folder / "runner-errors.txt",
                        output);
}

nlohmann::json StudyFolder::sidecar(const std::string& participant, const std::string& stem) const {
    std::ifstream in(results() / participant / (stem + ".json"));
    // A sidecar that is missing or cut short makes parse throw, which fails the test that asked
    // for it.
    return nlohmann::json::parse(in);
}

std::vector<nlohmann::json> StudyFolder::sidecars(const std::string& participant) const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(results() / participant)) {
        const std::filesystem::path name = entry.path().filename();
        // order.json and participant.json lie in the same folder but describe no single trial;
        // recordings, screens and pending files drop out by their extension.
        if (entry.path().extension() == ".json" && name != "order.json" && name != "participant.json") {
            files.push_back(entry.path());
        }
    }
    // A directory is listed in no set order. The recording numbers have leading zeros, so sorting
    // by name puts R0000002 before R0000010 and tests may index the result.
    std::sort(files.begin(), files.end());
    std::vector<nlohmann::json> sidecars;
    for (const auto& file : files) {
        std::ifstream in(file);
        sidecars.push_back(nlohmann::json::parse(in));
    }
    return sidecars;
}

std::vector<std::string> StudyFolder::csvLines() const { return readLines(results() / "trials.csv"); }

std::string recordForever() {
    std::string script = "0 key r\n";
    // Times run from 0 to 1999 * 40 = 79960, even steps going to x 310 and odd ones to 10. No Esc
    // follows, so a test that uses this has to stop the runner itself.
    for (int i = 0; i < 2000; ++i) {
        script += std::to_string(i * 40) + (i % 2 ? " mouse 10 100\n" : " mouse 310 100\n");
    }
    return script;
}

std::string trialText(const std::string& dataSet, const std::string& script, const std::string& more) {
    return "[[trial]]\ndata_set = \"" + dataSet + "\"\nscript = \"" + script + "\"\n" + more + "\n";
}

int onlyChildOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    // Stays 0 when the process has no child or is already gone, since nothing can then be read.
    int child = 0;
    in >> child;
    return child;
}

bool waitForFile(const std::filesystem::path& file, std::uintmax_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (!std::filesystem::exists(file, error) || std::filesystem::file_size(file, error) < size) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> csvFields(const std::string& line) {
    // Starting with one empty field makes every comma open the next: "a,,b" gives three fields,
    // "a," gives two with the last empty, and an empty line gives one.
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace study_test
