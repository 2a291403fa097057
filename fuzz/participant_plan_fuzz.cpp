// order.json, the participant's kept order: taken when it is an order of the
// study's trials drawn as asked, refused with StudyError otherwise, and never
// rewritten once it is there.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>

#include "fuzz_support.h"
#include "study_model/order_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte: how many trials the study has (1..8), and whether a
    // seed is asked for; the rest is the file.
    study::Study study;
    study.file = "study.toml";
    study.order = data[0] & 0x10 ? study::TrialOrder::random : study::TrialOrder::fixed;
    study.trials.resize(data[0] % 8 + 1);
    for (std::size_t k = 0; k < study.trials.size(); ++k) study.trials[k].number = static_cast<int>(k) + 1;
    const std::optional<std::uint64_t> seed = data[0] & 0x20 ? std::optional<std::uint64_t>(data[1]) : std::nullopt;
    const auto folder = fuzzing::scratchDirectory() / "P01";
    std::filesystem::create_directories(folder);
    const std::string_view kept = fuzzing::asText(data + 2, size - 2);
    fuzzing::writeFile(folder / "order.json", kept);
    study::ParticipantPlan plan;
    try {
        plan = study::loadOrMakePlan(study, folder, seed);
    } catch (const study::StudyError&) {
        return 0;
    }
    std::vector<int> sorted = plan.order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> trials(study.trials.size());
    std::iota(trials.begin(), trials.end(), 1);
    fuzzing::require(sorted == trials, "the order is one of the study's trials");
    fuzzing::require(!seed || plan.seed == seed, "the seed asked for");
    std::ifstream in(folder / "order.json", std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzzing::require(after == kept, "a kept order is not rewritten");
    return 0;
}
