// A replay trial keeps the path as it was shown: all of it when the replay
// ran to its end (without a display it needs no script), and when it was
// ended early only the records whose time had come.
#include <gtest/gtest.h>

#include <cmath>

#include "study_harness.h"
#include "trajectory_bytes.h"

namespace study_test {
namespace {

using testing_support::readBytes;
using testing_support::Record;

// One record a tick for 100 ticks, panning right.
std::vector<Record> steadyPath() {
    std::vector<Record> path;
    path.reserve(100);
    for (int tick = 0; tick < 100; ++tick) path.push_back({tick, 0, 0, tick});
    return path;
}

double secondsOf(int ticks) { return std::round(ticks * 65536.0 / 1193182 * 1000) / 1000; }

TEST(ReplayShown, KeepsWhatWasShown) {
    const std::vector<Record> path = steadyPath();
    const struct {
        const char* script;  // none: no script at all
        std::size_t shown;
        int ticks;
    } cases[] = {
        // Esc read at tick 12: the record of tick 13 is still shown as the
        // replay loop ends, and none after it.
        {"12 key 0x1B\n", 14, 13},
        {"40 key 0x1B\n", 42, 41},
        // To the end: every record, and the replay's last tick.
        {nullptr, 100, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "no script");
        StudyFolder s;
        s.addDataSet("ALPHA");
        testing_support::writeBytes(s.folder / "path.trj", testing_support::encodeRecords(path));
        std::string trial = "[[trial]]\ndata_set = \"ALPHA\"\nmode = \"replay\"\nreplay = \"path.trj\"\n";
        if (c.script) {
            s.writeScript("stop.txt", c.script);
            trial += "script = \"stop.txt\"\n";
        }
        s.writeStudy(trial);
        const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

        const std::vector<Record> shown(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(c.shown));
        const Bytes kept = readBytes(s.results() / "P1" / "R0000001.TRJ");
        EXPECT_EQ(kept, testing_support::encodeRecords(shown));
        const nlohmann::json sidecar = s.sidecar("P1", "R0000001");
        EXPECT_EQ(sidecar["shown_records"], c.shown);
        EXPECT_EQ(sidecar["shown_seconds"], secondsOf(c.ticks));
        EXPECT_EQ(sidecar["records"], c.shown);
        EXPECT_EQ(sidecar["sha256"], sha256Hex(kept));
        EXPECT_EQ(sidecar["end_reason"], "participant");
        EXPECT_TRUE(sidecar["seconds_before_recording"].is_null());
        // The study's own path stays whole.
        EXPECT_EQ(readBytes(s.folder / "path.trj"), testing_support::encodeRecords(path));
    }
}

}  // namespace
}  // namespace study_test
