// The study runner's JSON sidecar beside a recording: the facts about the
// trial that the trajectory bytes do not carry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace analysis {

struct Sidecar {
    std::filesystem::path file;
    std::optional<int> tileWidth;
    std::optional<int> tileHeight;
    std::optional<int> viewWidth;
    std::optional<int> viewHeight;
    std::optional<int> screenX;
    std::optional<int> screenY;
    std::optional<std::string> dataSet;
    std::optional<int> dataSetNumber;
    std::optional<long> records;
    std::optional<std::string> sha256;
    // The controlling screen, relative names taken from the sidecar's folder.
    std::optional<std::filesystem::path> screen;
};

// FILE.json, else FILE with its extension replaced by .json; nothing when
// neither exists.
std::optional<std::filesystem::path> sidecarPathFor(const std::filesystem::path& recording);

// Throws std::runtime_error naming what is wrong with the file.
Sidecar readSidecar(const std::filesystem::path& file);

}  // namespace analysis
