// The sidecars of a results folder, read as the runner reads them when it
// starts (every key but the optional ones, StudyError for anything else), and
// as the analysis tools read a sidecar (the keys that describe the recording
// and the trial, std::runtime_error for a wrong one). What the runner reads is
// written again and read back the same.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "study_model/sidecar.h"
#include "study_model/trial_results.h"

namespace {

void checkRunnerReads(const std::vector<study::TrialSidecar>& sidecars) {
    fuzzing::require(sidecars.size() == 1, "the one file is read");
    const nlohmann::json keys = sidecars[0];
    fuzzing::require(nlohmann::json(keys.get<study::TrialSidecar>()) == keys, "a sidecar written reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const study::ParticipantFolder folder(fuzzing::scratchDirectory(), "P01");
    const std::string_view text = fuzzing::asText(data, size);
    fuzzing::writeFile(folder.path() / "R0000001.json", text);
    try {
        checkRunnerReads(folder.sidecars());
    } catch (const study::StudyError&) {
    }
    try {
        const study::FoundSidecar found = study::readSidecar(folder.path() / "R0000001.json");
        if (const auto screen = found.given(found.trial.screen)) {
            fuzzing::require(found.screen.has_value(), "a screen given is a file");
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
