// mosaic-serve export: the results tree mosaic-study writes, read by the
// analysis tools as they read a study run in the lab.
#include <gtest/gtest.h>

#include <fstream>

#include "serve_harness.h"

namespace serve_test {
namespace {

using testing_support::RunResult;

// A missing or broken file makes parse throw, which fails the calling test.
json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// Collects the top-level keys only; a difference inside a nested object goes unseen.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// mosaic-study run headless on the study text, each trial on one scripted
// path, as participant N01; its results in native/results/N01.
void runNatively(const OnlineStudy& native, const std::string& study) {
    native.folder.writeFile("path.txt", "0 mouse 250 160\n40 mouse 160 100\n60 key 0x1B\n");
    native.folder.writeFile("study.toml", study);
    // The study names its script and data by relative path, so the files are written into the
    // folder the program runs in. A failed run is recorded here, and the caller then fails on the
    // result file it cannot read.
    const RunResult run = testing_support::runProgram(
        MOSAIC_STUDY_BINARY, native.folder.path(),
        {"run", native.study().string(), "--participant", "N01", "--display", "headless"}, {});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// The sidecar keys of a trial mosaic-study runs on the same data set.
std::set<std::string> nativeSidecarKeys() {
    // The expected keys come from a real run, not from a list kept here, so a key added to the
    // sidecar by mosaic-study alone makes the comparison in the export test fail.
    OnlineStudy native;
    runNatively(native,
                "data = \"sets\"\ninstructions = \"Look around.\"\n\n[[trial]]\ndata_set = \"EARTH\"\n"
                "script = \"path.txt\"\n");
    return keysOf(readJson(native.folder / "results/N01/R0000001.json"));
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        study_.writeStudy("", "\n[online]\nrecord_parameters = [\"PROLIFIC_PID\"]\n");
        const RunningServer server(study_);
        const Session session = openSession(server, "P01");
        for (int position = 1; position <= 2; ++position) {
            const Attempt attempt = startAttempt(server, session, position);
            recordings_.push_back(trajectory(10 + position));
            json body = resultBody(session, attempt, recordings_.back());
            body["parameters"] = {{"PROLIFIC_PID", "p-1"}};
            const Answer answer = postResult(server, session, body);
            ASSERT_EQ(answer.status, 201);
            code_ = answer.parsed().at("completion_code");
            names_.push_back(attempt.recordingName);
        }
        startAttempt(server, openSession(server, "P02"), 1);
    }

    RunResult exportTo(const std::filesystem::path& out) const {
        return runServe(study_.folder.path(), {"export", "--database", study_.databaseUrl(), out.string()});
    }

    OnlineStudy study_;
    std::vector<Bytes> recordings_;
    std::vector<std::string> names_;
    json code_;  // handed to P01 with the last result
};

TEST_F(Export, WritesTheTreeMosaicStudyWrites) {
    const std::filesystem::path out = study_.folder / "exported";
    const RunResult exported = exportTo(out);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const json order = readJson(out / "P01/order.json");
    EXPECT_EQ(order.at("order").size(), 2u);
    EXPECT_TRUE(order.at("seed").is_number_unsigned());
    EXPECT_EQ(order.at("group_arrival"), 0);
    EXPECT_FALSE(order.contains("arrival"));
    EXPECT_EQ(readJson(out / "P02/order.json").at("group_arrival"), 1);

    std::set<std::string> expectedKeys = nativeSidecarKeys();
    expectedKeys.insert("online");
    for (std::size_t k = 0; k < names_.size(); ++k) {
        SCOPED_TRACE(names_[k]);
        const std::string stem = std::filesystem::path(names_[k]).stem().string();
        EXPECT_EQ(testing_support::readBytes(out / "P01" / names_[k]), recordings_[k]);
        const json sidecar = readJson(out / "P01" / (stem + ".json"));
        EXPECT_EQ(keysOf(sidecar), expectedKeys);
        EXPECT_EQ(sidecar.at("participant"), "P01");
        EXPECT_EQ(sidecar.at("position"), k + 1);
        EXPECT_EQ(sidecar.at("attempt"), 1);
        EXPECT_EQ(sidecar.at("records"), recordings_[k].size() / 8);
        EXPECT_EQ(sidecar.at("sha256"), sha256Hex(recordings_[k]));
        EXPECT_EQ(sidecar.at("tile_size"), (json{{"width", 320}, {"height", 200}}));
        EXPECT_EQ(sidecar.at("end_reason"), "participant");
        EXPECT_EQ(sidecar.at("complete"), true);
        EXPECT_EQ(sidecar.at("recording_start"), "trial");
        EXPECT_EQ(sidecar.at("start_time"), "2026-12-20T21:04:05.123Z");
        EXPECT_EQ(sidecar.at("screen"), stem + ".png");
        EXPECT_TRUE(testing_support::fileExists(out / "P01" / (stem + ".png")));
        const json& online = sidecar.at("online");
        EXPECT_EQ(online.at("parameters"), (json{{"PROLIFIC_PID", "p-1"}}));
        EXPECT_EQ(online.at("user_agent"), "Mozilla/5.0 (test)");
        EXPECT_EQ(online.at("window"), (json{{"width", 1280}, {"height", 800}}));
        EXPECT_EQ(online.at("pointer_input"), "locked");
        EXPECT_EQ(online.at("tick_delays").at("p99_ms"), 4.0);
        // The code the participant was handed, in every trial of theirs.
        ASSERT_TRUE(code_.is_string());
        EXPECT_EQ(sidecar.at("completion_code"), code_);
    }
    const std::vector<std::string> table = testing_support::readLines(out / "trials.csv");
    EXPECT_EQ(table.size(), 3u);
    // The code, the link and each parameter the study records, as columns.
    EXPECT_TRUE(table[0].ends_with(",group,completion_code,link,parameter_PROLIFIC_PID")) << table[0];
    EXPECT_TRUE(table[1].ends_with("," + code_.get<std::string>() + ",main,p-1")) << table[1];
    const std::vector<std::string> unfinished = testing_support::readLines(out / "unfinished_attempts.csv");
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_TRUE(unfinished[1].starts_with("P02,")) << unfinished[1];
}

TEST_F(Export, TheAnalysisToolsReadItUnchanged) {
    const std::filesystem::path out = study_.folder / "exported";
    ASSERT_EQ(exportTo(out).exitCode, 0);
    const std::string first = (out / "P01" / names_[0]).string();
    const std::string second = (out / "P01" / names_[1]).string();
    const RunResult stats =
        testing_support::runProgram(MOSAIC_TOOL_BINARY, study_.folder.path(), {"stats", first, second, "--csv"}, {});
    EXPECT_EQ(stats.exitCode, 0) << stats.err;
    // One header line and one line for each of the two recordings.
    EXPECT_EQ(std::count(stats.out.begin(), stats.out.end(), '\n'), 3) << stats.out;
    const RunResult render = testing_support::runProgram(
        MOSAIC_TOOL_BINARY, study_.folder.path(),
        {"render", first, "--data-root", (study_.folder / "sets").string(), "-o", (study_.folder / "p.gif").string()},
        {});
    EXPECT_EQ(render.exitCode, 0) << render.err;
}

// The controlling screen the export keeps is the one mosaic-study keeps for
// the same trial at the same place, "NOT RECORDING" included.
TEST(ExportedScreen, IsTheScreenMosaicStudyKeeps) {
    // Both studies get this same line, since the two screens can only match when the recording
    // setting is the same.
    const std::string top = "record = \"participant\"\n";
    OnlineStudy online;
    online.writeStudy(top);
    std::string recording;
    {
        const RunningServer server(online);
        const Session session = openSession(server, "P01");
        const Attempt attempt = startAttempt(server, session, 1);
        ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(3))).status, 201);
        recording = attempt.recordingName;
    }
    // The relative "out" is resolved against the folder given to runServe, so the export lands
    // inside the online study's folder.
    ASSERT_EQ(runServe(online.folder.path(), {"export", "--database", online.databaseUrl(), "out"}).exitCode, 0);

    OnlineStudy native;
    // The same two trials as writeStudy makes, each with a script added because the headless run
    // takes its input from one.
    runNatively(native, "data = \"sets\"\ninstructions = \"Look around.\"\n" + top +
                            "\n[[trial]]\ndata_set = \"EARTH\"\nscript = \"path.txt\"\n"
                            "\n[[trial]]\ndata_set = \"EARTH\"\nscript = \"path.txt\"\n"
                            "viewport = { width = 120, height = 100, x = 8, y = 20 }\n");
    const std::string stem = std::filesystem::path(recording).stem().string();
    // Compares the files byte for byte, so the image encoding has to agree as well as the pixels.
    EXPECT_EQ(testing_support::readBytes(online.folder / "out/P01" / (stem + ".png")),
              testing_support::readBytes(native.folder / "results/N01/R0000001.png"));
}

TEST_F(Export, RefusesAFolderThatHoldsAnything) {
    study_.folder.makeDirectory("full");
    study_.folder.writeFile("full/kept.txt", "kept\n");
    const RunResult exported = exportTo(study_.folder / "full");
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_NE(exported.err.find("is not empty"), std::string::npos) << exported.err;
    // Besides refusing, the export must leave the folder as it was: nothing added and nothing
    // removed.
    EXPECT_EQ(testing_support::namesIn(study_.folder / "full"), (std::set<std::string>{"kept.txt"}));
}

}  // namespace
}  // namespace serve_test
