// The study file: read and checked, or refused with StudyError naming the
// file and the line and column of the mistake; a study read has its trials
// numbered in order, each viewport on the screen and clear of the overview
// map's 65,535-pixel limit, and a replay file exactly for the replays.
#include <string>

#include "fuzz_support.h"
#include "study_model/study_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzing::scratchDirectory() / "study.toml";
    fuzzing::writeFile(file, fuzzing::asText(data, size));
    study::Study read;
    try {
        read = study::readStudy(file);
    } catch (const study::StudyError& error) {
        fuzzing::require(std::string(error.what()).rfind(file.string() + ":", 0) == 0, "a refusal names the file");
        return 0;
    }
    fuzzing::require(!read.trials.empty(), "a study has a trial");
    for (std::size_t k = 0; k < read.trials.size(); ++k) {
        const study::Trial& trial = read.trials[k];
        fuzzing::require(trial.number == static_cast<int>(k) + 1, "trials are numbered in order");
        const study::Viewport& v = trial.viewport;
        fuzzing::require(
            v.width >= 1 && v.height >= 1 && v.x >= 0 && v.y >= 0 && v.x + v.width <= 320 && v.y + v.height <= 200,
            "the viewport lies on the screen");
        fuzzing::require(v.width * v.height <= 65535, "the viewer takes the viewport");
        fuzzing::require(trial.replay.has_value() == (trial.mode == study::TrialMode::replay),
                         "a replay file exactly for a replay");
    }
    return 0;
}
