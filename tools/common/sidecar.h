// The study runner's JSON sidecar beside a recording: the facts about the
// trial that the trajectory bytes do not carry. The runner writes and reads
// every key; the analysis tools read also sidecars written by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/input_file.h"
#include "common/study_file.h"

namespace study {

// One run of one trial, as its sidecar states it.
struct TrialSidecar {
    std::string participant;
    int trial = 0;
    std::string dataSet;
    int dataSetNumber = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    Viewport viewport;
    std::vector<std::string> options;  // the viewer's arguments
    TrialMode mode = TrialMode::explore;
    std::string screen;  // the controlling screen's PNG, beside the sidecar
    std::string startTime;
    std::optional<double> durationSeconds;
    std::optional<int> status;  // from "r"
    long records = 0;
    std::optional<std::string> sha256;
    // Its 8.3 name, in the data set while the viewer runs; the sidecar gives it
    // once the recording is kept and hashed, and null before.
    std::string recording;
    bool complete = false;
};

// Every key; reading throws nlohmann::json::exception for one that is missing
// or of another type.
void to_json(nlohmann::json& sidecar, const TrialSidecar& trial);
void from_json(const nlohmann::json& sidecar, TrialSidecar& trial);

// A sidecar beside a recording as the analysis tools take it, perhaps written
// by hand: of the keys that describe the recording (data set, tile size,
// viewport, screen, records, SHA-256) each may be missing or null, and the
// rest are not read.
class FoundSidecar {
public:
    std::filesystem::path file;
    TrialSidecar trial;  // a key not given leaves its default
    // The controlling screen, a relative name taken from the sidecar's folder.
    std::optional<std::filesystem::path> screen;

    // A member of trial, when the sidecar gives its key.
    template <typename Value>
    std::optional<Value> given(const Value& member) const {
        return gives(&member) ? std::optional<Value>(member) : std::nullopt;
    }

private:
    bool gives(const void* member) const;
    std::set<int> givenKeys_;  // by their place among the sidecar's keys

    friend FoundSidecar readSidecar(const std::filesystem::path& file, std::uint64_t maxBytes);
};

// FILE.json, else FILE with its extension replaced by .json; nothing when
// neither exists.
std::optional<std::filesystem::path> sidecarPathFor(const std::filesystem::path& recording);

// Throws std::runtime_error naming what is wrong with the file, also when it
// is no regular file or larger than maxBytes (tool::readInputFile).
FoundSidecar readSidecar(const std::filesystem::path& file, std::uint64_t maxBytes = tool::defaultMaxFileSize);

}  // namespace study
