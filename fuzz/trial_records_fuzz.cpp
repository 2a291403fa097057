// The runner's trial records, read as the runner reads them when it starts
// (every key, StudyError for anything else; pending files and sidecars go
// through the same reader, the pending file's own keys optional), and as the
// analysis tools read a sidecar (the keys that describe the recording,
// std::runtime_error for a wrong one). What the runner reads is written again
// and read back the same.
#include <nlohmann/json.hpp>

#include "common/sidecar.h"
#include "fuzz_support.h"
#include "study/trial_results.h"

namespace {

// Every key the runner writes, as it writes them.
nlohmann::json written(const study::TrialRecord& record) {
    nlohmann::json keys = static_cast<const study::TrialSidecar&>(record);
    keys["data_set_directory"] = record.dataSetDirectory.string();
    keys["viewer_ended"] = record.viewerEnded;
    return keys;
}

void checkRunnerReads(const std::vector<study::TrialRecord>& records) {
    fuzzing::require(records.size() == 1, "the one file is read");
    const nlohmann::json keys = written(records[0]);
    study::TrialRecord back;
    keys.get_to(static_cast<study::TrialSidecar&>(back));
    back.dataSetDirectory = keys.at("data_set_directory").get<std::string>();
    back.viewerEnded = keys.at("viewer_ended").get<bool>();
    fuzzing::require(written(back) == keys, "a record written reads back the same");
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
