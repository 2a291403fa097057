// What the runner writes beside the recordings: the controlling screen put in
// place without following a link planted under a guessable name, and the
// table of trials quoting what CSV needs quoted.
#include <gtest/gtest.h>

#include <fstream>

#include "study_harness.h"

namespace study_test {
namespace {

using testing_support::readBytes;
using testing_support::readIndexedPng;
using testing_support::writeBytes;

TEST(StudyOutput, TheScreenIsWrittenWithoutFollowingALinkBesideIt) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    const Bytes victim{'k', 'e', 'e', 'p'};
    writeBytes(s.folder / "victim", victim);
    std::filesystem::create_directories(s.results() / "P07");
    std::filesystem::create_symlink(s.folder / "victim", s.results() / "P07" / ".R0000001.png.tmp");

    const RunResult run = s.run({"run", "study.toml", "--participant", "P07"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readBytes(s.folder / "victim"), victim);
    const std::filesystem::path screen = s.results() / "P07" / "R0000001.png";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(screen)));
    EXPECT_EQ(readIndexedPng(screen).width, 320);
}

TEST(StudyOutput, TheTableQuotesFieldsHoldingACarriageReturnOrAComma) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P07"}).exitCode, 0);

    // No field the runner fills in holds a carriage return, so the sidecar is
    // given one by hand; a run makes a table that is missing from the sidecars.
    const std::filesystem::path file = s.results() / "P07" / "R0000001.json";
    nlohmann::json sidecar = s.sidecar("P07", "R0000001");
    sidecar["data_set"] = "AL\rPHA";
    sidecar["start_time"] = "2024-01-01T00:00:00Z, noon";
    std::ofstream(file) << sidecar.dump(2);
    std::filesystem::remove(s.results() / "trials.csv");
    const RunResult again = s.run({"run", "study.toml", "--participant", "P07"});
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;

    std::ifstream in(s.results() / "trials.csv", std::ios::binary);
    const std::string table{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(table.find("\nP07,1,\"AL\rPHA\",0,explore,\"2024-01-01T00:00:00Z, noon\","), std::string::npos) << table;
}

}  // namespace
}  // namespace study_test
