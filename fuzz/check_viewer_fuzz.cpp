// check against the viewer: the input is a tile file, given as all four
// tiles of a data set. What check accepts the viewer shows, what the viewer
// refuses check refuses, and show's palette is made from whatever check read.
#include "common/data_set_check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto drive = fuzzing::scratchDirectory() / "check";
    const auto set = drive / "SET";
    std::filesystem::create_directories(set);
    for (int k = 1; k <= 4; ++k)
        fuzzing::writeFile(set / ("T" + std::to_string(k) + ".dmp"), fuzzing::asText(data, size));
    fuzzing::writeFile(drive / "arg", std::string(2, '\0'));

    const tool::DataSetReport report = tool::inspectDataSet(tool::listTiles(set));
    if (report.firstTile) tool::viewerPalette(*report.firstTile);

    pc::MachineConfig config = fuzzing::inProcessMachine(drive);
    fuzzing::writeFile(drive / "script", "0 key 27\n");
    config.scriptPath = (drive / "script").string();
    const int status = fuzzing::runProgram({"T1", "T2", "T3", "T4", "-W16", "-H8"}, config);
    const bool viewerRefused = status == 51 || (status >= 101 && status <= 104);
    if (report.usable()) fuzzing::require(status == 0, "what check accepts the viewer shows");
    if (viewerRefused) fuzzing::require(!report.usable(), "what the viewer refuses check refuses");
    fuzzing::require(status == 0 || viewerRefused, "the viewer ends normally or refuses the tile");
    return 0;
}
