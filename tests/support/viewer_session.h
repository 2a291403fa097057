#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mosaic_run.h"
#include "png_image.h"
#include "test_files.h"

namespace testing_support {

// One run of the viewer: a drive directory that tests fill with data sets,
// and a separate directory for the trace, screenshot and script.
class ViewerSession {
public:
    ViewerSession();

    const std::filesystem::path& drive() const { return drive_.path(); }
    std::filesystem::path output(const std::string& name) const { return outputs_ / name; }

    // The environment every run gets: virtual clock, drive, trace, screenshot.
    std::map<std::string, std::string>& environment() { return environment_; }
    void writeScript(const std::string& text);
    void writeArg(const Bytes& bytes) const;

    RunResult run(const std::vector<std::string>& arguments) const;
    // The four default tile names followed by the options.
    RunResult runViewer(const std::vector<std::string>& options = {}) const;

    std::vector<std::string> trace() const { return readLines(output("trace.txt")); }
    IndexedImage screenshot() const { return readIndexedPng(output("screen.png")); }
    bool hasR() const { return fileExists(drive() / "r"); }
    Bytes r() const { return readBytes(drive() / "r"); }

private:
    TempDir drive_;
    TempDir outputs_;
    std::map<std::string, std::string> environment_;
};

// Key bytes as script lines: Esc at tick 0 ends the live loop after one turn.
inline constexpr const char* escapeAtStart = "0 key 0x1B\n";

}  // namespace testing_support
