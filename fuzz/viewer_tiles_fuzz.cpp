// The tile loader through the real viewer on the emulated PC: the input is
// four tile files separated by "|TILE|" (missing ones are absent files), the
// data set shown with a small viewport for one turn of the live loop.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto drive = fuzzing::scratchDirectory() / "tiles";
    const auto set = drive / "SET";
    std::filesystem::remove_all(set);
    std::filesystem::create_directories(set);
    const std::string_view input = fuzzing::asText(data, size);
    constexpr std::string_view separator = "|TILE|";
    std::size_t start = 0;
    for (int k = 1; k <= 4 && start <= input.size(); ++k) {
        const std::size_t end = std::min(input.find(separator, start), input.size());
        fuzzing::writeFile(set / ("T" + std::to_string(k) + ".dmp"), input.substr(start, end - start));
        start = end + separator.size();
    }
    fuzzing::writeFile(drive / "script", "0 mouse 300 190\n1 buttons 1\n3 key 27\n");
    pc::MachineConfig config = fuzzing::inProcessMachine(drive);
    config.scriptPath = (drive / "script").string();
    const int status = fuzzing::runProgram({"T1", "T2", "T3", "T4", "-W40", "-H24"}, config);
    fuzzing::require(status == 0 || status == 51 || (status >= 101 && status <= 104),
                     "a tile is shown or refused with its status");
    return 0;
}
