// The replay reader through the real viewer: the input is the trajectory file
// replayed over a small mosaic. Any file replays to its end, status 0.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto drive = fuzzing::scratchDirectory() / "replay";
    static const bool made = [&] {
        std::filesystem::create_directories(drive / "SET");
        for (int k = 1; k <= 4; ++k) {
            fuzzing::writeFile(drive / "SET" / ("T" + std::to_string(k) + ".dmp"),
                               fuzzing::tileFile(40, 30, k == 1, static_cast<std::uint8_t>(40 + k)));
        }
        fuzzing::writeFile(drive / "arg", std::string(2, '\0'));
        return true;
    }();
    (void)made;
    fuzzing::writeFile(drive / "SET" / "TRAJ", fuzzing::asText(data, size));
    pc::MachineConfig config = fuzzing::inProcessMachine(drive);
    // One tick a read: waiting for a record's time costs a read a tick.
    config.clockStepMillionths = 1000000;
    config.maxTicks = 70000;
    const int status = fuzzing::runProgram({"T1", "T2", "T3", "T4", "-W64", "-H40", "-LTRAJ"}, config);
    fuzzing::require(status == 0, "any trajectory replays to its end");
    return 0;
}
