#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_error.h"

namespace study {

// A mistake in the study file, or anything else that keeps the study from
// starting, with the file's line and column where there is one: a problem the
// user can fix, like any other the tools report.
using StudyError = tool::InputError;

enum class TrialMode { explore, replay };

// The viewport on the controlling screen, in screen pixels.
struct Viewport {
    int width = 200;
    int height = 160;
    int x = 8;
    int y = 20;
};

struct Trial {
    int number = 0;       // 1-based, in the study file's order
    std::string dataSet;  // the data set's directory name
    TrialMode mode = TrialMode::explore;
    Viewport viewport;
    std::optional<std::filesystem::path> replay;  // replay: the trajectory file shown
    std::optional<std::filesystem::path> script;  // scripted input for a run without a display
    std::string instructions;                     // shown before the trial
};

enum class TrialOrder { fixed, random };

struct Study {
    std::filesystem::path file;
    std::filesystem::path dataFolder;  // holds the data sets
    std::filesystem::path resultsFolder;
    TrialOrder order = TrialOrder::fixed;
    std::vector<Trial> trials;
};

// Reads and checks a study file; paths in it are relative to its folder.
// Throws StudyError naming the file, line and column of the first mistake.
Study readStudy(const std::filesystem::path& file);

const char* modeName(TrialMode mode);

// Text from the study file as a message quotes it: control characters as
// "?", and beyond `longest` bytes cut after a whole character, with "...".
std::string cutForMessage(std::string_view text, std::size_t longest = 80);
// A path as a message quotes it: beyond `longest` bytes its beginning and
// end with "..." between, so that a file name of any length stays readable.
std::string cutPathForMessage(const std::filesystem::path& path, std::size_t longest = 200);

}  // namespace study
