// The results tree as a program that holds a recording in memory writes it:
// the recording, its count and digest and its sidecar in the participant's
// folder, and the table's columns for the participants' information and the
// trials' condition variables, grown by a rebuild when a row brings a new one.
#include "study_model/results_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "study_harness.h"
#include "trajectory_bytes.h"

namespace study_test {
namespace {

study::TrialSidecar keptTrial(const std::string& participant, int number, const std::string& startTime) {
    study::TrialSidecar trial;
    trial.participant = participant;
    trial.trial = 1;
    trial.attempt = 1;
    trial.position = 1;
    trial.dataSet = "ALPHA";
    trial.tileWidth = 320;
    trial.tileHeight = 200;
    trial.recording = study::recordingName(number);
    trial.screen = std::filesystem::path(trial.recording).stem().string() + ".png";
    trial.startTime = startTime;
    trial.endReason = study::EndReason::participant;
    trial.complete = true;
    return trial;
}

// The table's cells of one column, header first.
std::vector<std::string> column(const std::vector<std::string>& lines, const std::string& name) {
    const std::vector<std::string> header = csvFields(lines.at(0));
    const auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) return {};
    std::vector<std::string> values;
    values.reserve(lines.size());
    for (const std::string& line : lines) values.push_back(csvFields(line).at(at - header.begin()));
    return values;
}

TEST(ResultsTree, ARecordingHeldInMemoryIsKeptCountedAndHashed) {
    TempDir results;
    const std::filesystem::path folder = study::makeParticipantFolder(results.path(), "P1");
    const Bytes recording = testing_support::encodeRecords({{0, 0, 0, 0}, {5, 6, 7, 8}, {9, 9, 1, 2}});
    study::TrialSidecar trial = keptTrial("P1", 3, "2026-12-20T21:04:05.123Z");
    study::keepRecording(folder, trial, recording);
    study::writeSidecar(folder, trial);

    EXPECT_EQ(testing_support::readBytes(folder / "R0000003.TRJ"), recording);
    EXPECT_EQ(trial.records, 3);
    EXPECT_EQ(trial.sha256, sha256Hex(recording));
    const nlohmann::json sidecar = nlohmann::json::parse(results.readFile("P1/R0000003.json"));
    EXPECT_EQ(sidecar["recording"], "R0000003.TRJ");
    EXPECT_EQ(sidecar["records"], 3);
    EXPECT_EQ(study::screenFile(folder, trial), folder / "R0000003.png");
    ASSERT_EQ(study::readSidecars(folder).size(), 1u);
    EXPECT_EQ(study::readSidecars(folder)[0].sha256, sha256Hex(recording));
}

TEST(ResultsTree, InformationAndConditionsAreColumnsOfTheirOwnOverTheWholeTable) {
    TempDir results;
    const std::filesystem::path p1 = study::makeParticipantFolder(results.path(), "P1");
    const std::filesystem::path p2 = study::makeParticipantFolder(results.path(), "P2");
    study::TrialSidecar first = keptTrial("P1", 1, "2026-12-20T21:04:05.123Z");
    first.vars = {{"contrast", "high"}};
    first.participantInfo = {{"age", {31}}};
    first.group = "A";
    study::writeSidecar(p1, first);
    study::addToTrialTable(results.path(), first);

    // Within the table's columns: added as a row.
    study::TrialSidecar second = keptTrial("P1", 2, "2026-12-20T21:05:00.000Z");
    second.vars = {{"contrast", "low"}};
    study::writeSidecar(p1, second);
    study::addToTrialTable(results.path(), second);
    std::vector<std::string> lines = testing_support::readLines(results / "trials.csv");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(column(lines, "contrast"), (std::vector<std::string>{"contrast", "high", "low"}));
    EXPECT_EQ(column(lines, "participant_age"), (std::vector<std::string>{"participant_age", "31", ""}));
    EXPECT_EQ(column(lines, "group"), (std::vector<std::string>{"group", "A", ""}));
    EXPECT_EQ(column(lines, "end_reason"), (std::vector<std::string>{"end_reason", "participant", "participant"}));

    // A new variable and a new field: the table is made again with them,
    // sorted after the fixed columns, and the earlier rows left empty there.
    study::TrialSidecar third = keptTrial("P2", 3, "2026-12-20T21:06:00.000Z");
    third.vars = {{"contrast", "high"}, {"block", "b2"}};
    third.participantInfo = {{"handedness", {"left"}}};
    study::writeSidecar(p2, third);
    study::addToTrialTable(results.path(), third);
    lines = testing_support::readLines(results / "trials.csv");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with(",group,completion_code,participant_age,participant_handedness,block,contrast"))
        << lines[0];
    EXPECT_EQ(column(lines, "block"), (std::vector<std::string>{"block", "", "", "b2"}));
    EXPECT_EQ(column(lines, "participant_handedness"),
              (std::vector<std::string>{"participant_handedness", "", "", "left"}));
    EXPECT_EQ(column(lines, "participant"), (std::vector<std::string>{"participant", "P1", "P1", "P2"}));

    // The same table when it is rebuilt from the sidecars alone.
    const std::string added = results.readFile("trials.csv");
    study::writeTrialTable(results.path());
    EXPECT_EQ(results.readFile("trials.csv"), added);
}

// A table and its state as a runner with fewer fixed columns left them:
// the next trial rebuilds the table, not a row of more fields under the
// old header.
TEST(ResultsTree, ATableLeftWithOtherFixedColumnsIsRebuiltForTheNextRow) {
    TempDir results;
    const std::filesystem::path p1 = study::makeParticipantFolder(results.path(), "P1");
    const study::TrialSidecar first = keptTrial("P1", 1, "2026-12-20T21:04:05.123Z");
    study::writeSidecar(p1, first);
    study::writeTrialTable(results.path());
    // The earlier table, stamped in the state as the earlier runner left it.
    results.writeFile("trials.csv", "participant,trial,duration_seconds\nP1,1,\n");
    struct stat table {};
    ASSERT_EQ(::stat((results / "trials.csv").c_str(), &table), 0);
    nlohmann::json state = nlohmann::json::parse(results.readFile(".trials.csv.state"));
    state.erase("fixed_columns");
    state.update({{"size", table.st_size},
                  {"modified_seconds", table.st_mtim.tv_sec},
                  {"modified_nanoseconds", table.st_mtim.tv_nsec}});
    results.writeFile(".trials.csv.state", state.dump());

    const study::TrialSidecar second = keptTrial("P1", 2, "2026-12-20T21:05:00.000Z");
    study::writeSidecar(p1, second);
    study::addToTrialTable(results.path(), second);
    const std::vector<std::string> lines = testing_support::readLines(results / "trials.csv");
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_EQ(csvFields(line).size(), study::fixedTableColumns().size());
    EXPECT_EQ(column(lines, "recording"), (std::vector<std::string>{"recording", "", ""}));
    EXPECT_EQ(column(lines, "trial"), (std::vector<std::string>{"trial", "1", "1"}));
    EXPECT_EQ(column(lines, "duration_seconds"), std::vector<std::string>{});
}

}  // namespace
}  // namespace study_test
