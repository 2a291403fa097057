// The replay reader through the real viewer: the input is the trajectory file
// replayed over a small mosaic. Any file replays to its end, status 0.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto drive = fuzzing::makeDataSet("replay", 40, 30);
    fuzzing::writeFile(drive / "SET" / "TRAJ", fuzzing::asText(data, size));
    pc::MachineConfig config = fuzzing::inProcessMachine(drive);
    // One tick a read: waiting for a record's time costs a read a tick.
    config.clockStepMillionths = 1000000;
    config.maxTicks = 70000;
    const int status = fuzzing::runProgram({"T1", "T2", "T3", "T4", "-W64", "-H40", "-LTRAJ"}, config);
    fuzzing::require(status == 0, "any trajectory replays to its end");
    return 0;
}
