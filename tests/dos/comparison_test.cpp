// The host build and the DOS build in DOSBox, run on the same cases: exit
// code, "r", standard output, diagnostics, final screen and palette and every
// file left on the drive must agree.
#include <gtest/gtest.h>

#include "trajectory_bytes.h"
#include "two_machines.h"

using namespace testing_support;
namespace fs = std::filesystem;
using Kind = InputEvent::Kind;

namespace {

constexpr int keyEscape = 27;

// The index goes out as two bytes, low byte first, so 7 becomes 07 00 and 258 would become 02 01.
void writeArgFile(const fs::path& directory, int index) {
    writeBytes(directory / "arg", {static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>(index >> 8)});
}

// Three data sets, a directory without tiles and a file, under directory.
void fillSessions(const fs::path& directory) {
    // The sets differ in tile size or pattern, so opening the wrong index changes the final
    // screen.
    writePatternDataSet(directory / "ALPHA");
    writePatternDataSet(directory / "BETA", 160, 100);
    writeDataSet(directory / "GAMMA", plainTile(64, 48, 90, 1));
    // EMPTY and NOTES.TXT are entries that a count of data sets has to pass over.
    fs::create_directories(directory / "EMPTY");
    writeBytes(directory / "NOTES.TXT", {'h', 'i'});
}

// Returns a closure, not a filled drive: runOnHost and runInDosBox each call it on a fresh
// directory of their own. The captures are copies because the closure outlives this call. With
// below empty the sets land in the drive root.
std::function<void(const fs::path&)> sessionsWithArg(int index, const std::string& below = "") {
    return [index, below](const fs::path& drive) {
        // The sets come first: creating EMPTY also creates the directories named by below, and the
        // arg file needs them to exist.
        fillSessions(drive / below);
        writeArgFile(drive / below, index);
    };
}

// Wraps a filler for one data set into a filler for a whole drive. The set goes into SET1 and arg
// in the root selects index 0. patternSetWith and replaySet are both built on it.
std::function<void(const fs::path&)> oneSet(std::function<void(const fs::path&)> fillSet) {
    return [fillSet = std::move(fillSet)](const fs::path& drive) {
        // Made before fillSet runs, so a filler can write straight into the directory.
        fs::create_directories(drive / "SET1");
        fillSet(drive / "SET1");
        writeArgFile(drive, 0);
    };
}

// Writes a complete pattern set and then lets change spoil it. The order matters, because change
// removes or overwrites files that must already be there.
std::function<void(const fs::path&)> patternSetWith(std::function<void(const fs::path&)> change) {
    return oneSet([change = std::move(change)](const fs::path& set) {
        writePatternDataSet(set);
        change(set);
    });
}

// Builds a pattern set with the records stored as PATH, the name that the replay cases pass with
// -L. Width and height are those of one tile; the mosaic is two tiles wide and two high.
std::function<void(const fs::path&)> replaySet(std::vector<Record> records, std::int16_t width = 320,
                                               std::int16_t height = 200) {
    return oneSet([records = std::move(records), width, height](const fs::path& set) {
        writePatternDataSet(set, width, height);
        writeBytes(set / "PATH", encodeRecords(records));
    });
}

// Tile arguments carry no extension; the files on the drive are T1.dmp to T4.dmp.
const std::vector<std::string> tiles = {"T1", "T2", "T3", "T4"};

std::vector<std::string> tilesAnd(std::vector<std::string> options) {
    std::vector<std::string> arguments = tiles;
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

// Escape at tick 2 ends a run that gets as far as exploring, after its first turns have drawn.
const std::vector<InputEvent> escapeSoon = {{2, Kind::key, keyEscape}};

// Pointer, buttons and keys over a recording: right and down, zoom in, back
// to the centre with space, zoom out, pointer up and left.
const std::vector<InputEvent> recordedExploration = {
    {0, Kind::pointer, 220, 130},  {3, Kind::key, 'r'},           {8, Kind::buttons, 1},      {14, Kind::buttons, 0},
    {20, Kind::pointer, 90, 40},   {28, Kind::key, ' '},          {30, Kind::buttons, 2},     {33, Kind::buttons, 0},
    {36, Kind::pointer, 300, 190}, {44, Kind::pointer, 160, 100}, {48, Kind::key, keyEscape},
};

// Fields are x, y, zoom and ticks. The ticks rise from 0 to 12, which leaves room for the record
// that replayEndingAt adds.
const std::vector<Record> longReplay = {
    {0, 0, 0, 0}, {10, 5, 0, 2}, {40, 20, 2, 4}, {120, 60, 5, 7}, {200, 90, 9, 9}, {260, 150, 14, 12},
};

// Appends the view that the replay finishes on. The caller's ticks are overwritten with 15, so the
// times keep rising after the 12 of longReplay, and callers simply pass 0.
std::vector<Record> replayEndingAt(Record last) {
    std::vector<Record> records = longReplay;
    last.ticks = 15;
    records.push_back(last);
    return records;
}

// Values follow the field order of MachineCase; entries that stop after the input get all free
// memory and a working mouse. A case that explores needs an Escape in its input, or the DOS run
// goes on until its time limit. The memory figures are KiB with the program included: runOnHost
// turns 284, 334 and 374 into 225,248, 276,448 and 317,408 bytes for buffers.
std::vector<MachineCase> machineCases() {
    return {
        {"CountingMode", sessionsWithArg(0), {"-C"}, "", {}},
        {"CountingModeLowerCase", sessionsWithArg(0, "DAYS/WEEK1"), {"-c"}, "DAYS/WEEK1", {}},
        {"Usage", sessionsWithArg(0), {"T1", "T2"}, "", {}},
        {"NoArgFileGivesSetZero", [](const fs::path& drive) { fillSessions(drive); }, tiles, "", escapeSoon},
        {"NoSuchDataSet", sessionsWithArg(7), tiles, "", escapeSoon},
        {"SecondDataSet", sessionsWithArg(1), tiles, "", escapeSoon},
        {"ThirdDataSetPlainTiles", sessionsWithArg(2), tilesAnd({"-W40", "-H20"}), "", escapeSoon},
        {"DataSetsInASubdirectory", sessionsWithArg(1, "DAYS/WEEK1"), tiles, "DAYS/WEEK1", escapeSoon},
        {"FirstTileMissing", patternSetWith([](const fs::path& s) { fs::remove(s / "T1.dmp"); }), tiles, "", {}},
        {"SecondTileMissing", patternSetWith([](const fs::path& s) { fs::remove(s / "T2.dmp"); }), tiles, "", {}},
        {"ThirdTileMissing", patternSetWith([](const fs::path& s) { fs::remove(s / "T3.dmp"); }), tiles, "", {}},
        {"FourthTileOfAnotherSize",
         patternSetWith([](const fs::path& s) { writeBytes(s / "T4.dmp", tileFileBytes(plainTile(320, 199))); }),
         tiles,
         "",
         {}},
        {"ReplayFileMissing", patternSetWith([](const fs::path&) {}), tilesAnd({"-LNOPATH"}), "", {}},
        {"TileOverTheSizeLimit",
         oneSet([](const fs::path& s) { writeDataSet(s, plainTile(300, 300, 7)); }),
         tiles,
         "",
         {}},
        {"TileWithoutPixels", oneSet([](const fs::path& s) { writeDataSet(s, plainTile(0, 20, 7)); }), tiles, "", {}},
        {"ViewportWithoutPixels", patternSetWith([](const fs::path&) {}), tilesAnd({"-W0"}), "", {}},
        {"ViewportOverTheBufferLimit", patternSetWith([](const fs::path&) {}), tilesAnd({"-W300", "-H300"}), "", {}},
        {"TileBufferBeyondFreeMemory", patternSetWith([](const fs::path&) {}), tiles, "", escapeSoon, 284},
        {"ViewBufferBeyondFreeMemory", patternSetWith([](const fs::path&) {}), tiles, "", escapeSoon, 334},
        {"ZoomBufferBeyondFreeMemory", patternSetWith([](const fs::path&) {}), tiles, "", escapeSoon, 374},
        {"MouseResetFails", patternSetWith([](const fs::path&) {}), tiles, "", escapeSoon, 0, true},
        {"IllegalArguments", patternSetWith([](const fs::path&) {}), tilesAnd({"stray", "-D3", "-W200", "x/y"}), "",
         escapeSoon},
        {"ReplayEndingAtZoomZero", replaySet(replayEndingAt({300, 190, 0, 0})), tilesAnd({"-LPATH"}), "", {}},
        {"ReplayEndingZoomedInAMovedViewport",
         replaySet(replayEndingAt({150, 70, 12, 0})),
         tilesAnd({"-LPATH", "-X10", "-Y30", "-W200", "-H100"}),
         "",
         {}},
        {"ReplayEndingFullyZoomedPartlyOffTheScreen",
         replaySet(replayEndingAt({500, 300, 25, 0})),
         tilesAnd({"-lpath", "-X250", "-Y150"}),
         "",
         {}},
        {"ReplayInAViewportLargerThanTheMosaic",
         replaySet(replayEndingAt({3, 2, 6, 0}), 40, 30),
         tilesAnd({"-LPATH", "-W200", "-H150", "-X0", "-Y0"}),
         "",
         {}},
        {"ReplayOfDamagedRecordsShownClamped",
         replaySet({{0, 0, 0, 0}, {9000, -40, 31, 3}, {20, 20, -3, 5}}),
         tilesAnd({"-LPATH"}),
         "",
         {}},
        {"RecordedExploration", patternSetWith([](const fs::path&) {}), tiles, "", recordedExploration},
        {"RecordedExplorationNamedInASubdirectory", sessionsWithArg(0, "DAYS"), tilesAnd({"-STRACK"}), "DAYS",
         recordedExploration},
    };
}

// The magnifier on every zoom level at viewports of the default size, the
// full screen and an odd size: a replay that fills the whole view buffer at
// zoom 0 and then shows a window across the middle of the mosaic, where all
// four tiles meet, at the level.
std::vector<MachineCase> zoomLevelCases() {
    struct Viewport {
        std::int16_t width;
        std::int16_t height;
        std::vector<std::string> placement;
    };
    const Viewport viewports[] = {{256, 160, {}}, {320, 200, {"-X0", "-Y0"}}, {203, 117, {"-X60", "-Y41"}}};
    std::vector<MachineCase> cases;
    for (const Viewport& viewport : viewports) {
        std::vector<std::string> options = {"-LPATH", "-W" + std::to_string(viewport.width),
                                            "-H" + std::to_string(viewport.height)};
        options.insert(options.end(), viewport.placement.begin(), viewport.placement.end());
        for (int level = 0; level <= 25; ++level) {
            const int x = 320 - viewport.width / 2 + level;
            const int y = 200 - viewport.height / 2 + level;
            const std::string name = "ZoomLevel" + std::string(level < 10 ? "0" : "") + std::to_string(level) + "At" +
                                     std::to_string(viewport.width) + "x" + std::to_string(viewport.height);
            cases.push_back({name, replaySet({{0, 0, 0, 0}, {x, y, level, 1}}), tilesAnd(options), "", {}});
        }
    }
    return cases;
}

}  // namespace

namespace testing_support {
// GoogleTest finds this through the namespace of MachineCase, so it cannot move into the unnamed
// namespace. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const MachineCase& machineCase, std::ostream* out) { *out << machineCase.name; }
}  // namespace testing_support

namespace {

class HostAndDosBox : public ::testing::TestWithParam<MachineCase> {};

TEST_P(HostAndDosBox, ControllingProgramSeesTheSame) {
    const std::string missing = dosBoxMissing();
    // The project's set-up installs DOSBox and make test builds the DOS
    // program, so their absence is a failure, never a quiet skip.
    ASSERT_TRUE(missing.empty()) << missing;
    const MachineCase& machineCase = GetParam();
    const ObservedRun host = runOnHost(machineCase);
    const ObservedRun dos = runInDosBox(machineCase);
    // The time is put in the test report but not compared, since it depends on the machine.
    RecordProperty("dosbox_seconds", std::to_string(dos.seconds));

    // runInDosBox reports its own failure as 1000 plus the status of timeout, far above any code a
    // program can return. A run out of time gives 1124 and prints 124 here. The test stops,
    // because the other fields are then empty.
    ASSERT_LT(dos.exitCode, 1000) << "DOSBox did not finish: " << dos.exitCode - 1000;
    EXPECT_EQ(dos.exitCode, host.exitCode);
    EXPECT_EQ(dos.out, host.out);
    EXPECT_EQ(dos.diagnostics, host.diagnostics);
    // Must stop the test on a mismatch: the block below looks at host.screen and then dereferences
    // dos.screen.
    ASSERT_EQ(dos.screen.has_value(), host.screen.has_value());
    if (host.screen) {
        EXPECT_TRUE(dos.screen->pixels == host.screen->pixels) << "the final screens differ";
        EXPECT_EQ(dos.screen->palette8bit, host.screen->palette8bit);
    }
    std::vector<std::string> hostNames;
    std::vector<std::string> dosNames;
    for (const auto& [name, bytes] : host.files) hostNames.push_back(name);
    for (const auto& [name, bytes] : dos.files) dosNames.push_back(name);
    // Both maps iterate in key order, so the order of directory entries plays no part. Equal name
    // lists also guarantee that the at() below finds its file.
    ASSERT_EQ(dosNames, hostNames);
    for (const auto& [name, bytes] : host.files) {
        const Bytes& dosBytes = dos.files.at(name);
        // Recordings are compared as records first, so that a failure shows positions and times.
        // The byte comparison below still runs for them.
        if (name.ends_with("TEST") || name.ends_with("TRACK")) {
            EXPECT_EQ(decodeRecords(dosBytes), decodeRecords(bytes)) << name;
        }
        EXPECT_TRUE(dosBytes == bytes) << name << " differs";
    }
}

const auto caseName = [](const ::testing::TestParamInfo<MachineCase>& caseInfo) { return caseInfo.param.name; };
INSTANTIATE_TEST_SUITE_P(Cases, HostAndDosBox, ::testing::ValuesIn(machineCases()), caseName);
INSTANTIATE_TEST_SUITE_P(ZoomLevels, HostAndDosBox, ::testing::ValuesIn(zoomLevelCases()), caseName);

}  // namespace
