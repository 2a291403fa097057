// Participants as mosaic-study lets them in: their answers given or asked,
// their group and number of arrival, their order from the study's design,
// their folder found in any case, and a study changed since they began.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "study_harness.h"

using namespace study_test;

namespace {

// Ends inside the table of the second question: what is appended must open with a table header of
// its own, and keys of the whole study must come before this text.
constexpr const char* questions =
    "[[participant.field]]\nname = \"age\"\ntype = \"integer\"\nmin = 18\nmax = 99\n"
    "[[participant.field]]\nname = \"hand\"\ntype = \"choice\"\nchoices = [\"left\", \"right\"]\n";

// A study folder with the data set ALPHA and a script that walks it.
struct AlphaFolder : StudyFolder {
    // Writes no study.toml; each test writes its own before it starts the runner.
    AlphaFolder() {
        addDataSet("ALPHA");
        writeScript("walk.txt", recordAndEnd);
    }
};

// The trials are identical, so a test can tell them apart only by their numbers, from 1 to count.
std::string alphaTrials(int count) {
    std::string trials;
    for (int k = 0; k < count; ++k) trials += trialText("ALPHA", "walk.txt");
    return trials;
}

// If the file is missing or broken, parse throws and gtest reports the test as failed.
nlohmann::json participantFile(const StudyFolder& s, const std::string& participant) {
    std::ifstream in(s.results() / participant / "participant.json");
    return nlohmann::json::parse(in);
}

// The study's trial numbers in the order in which sidecars returns the files. Tests compare the
// result with the order of running, so sidecars must return them in that order.
std::vector<int> trialsRun(const StudyFolder& s, const std::string& participant) {
    std::vector<int> trials;
    for (const nlohmann::json& sidecar : s.sidecars(participant)) trials.push_back(sidecar["trial"]);
    return trials;
}

TEST(ParticipantInfo, GivenOnTheCommandLineOrRefusedBeforeAnythingStarts) {
    AlphaFolder s;
    s.writeStudy(questions + alphaTrials(1));
    struct Refused {
        std::vector<std::string> info;
        std::string message;
    };
    const Refused refusals[] = {
        {{},
         "mosaic-study: the study asks each participant for information; give --info age=... (a whole number "
         "from 18 to 99) --info hand=... (one of left, right)\n"},
        {{"age=34"}, "give --info hand=... (one of left, right)\n"},
        {{"age=17", "hand=left"}, "mosaic-study: --info: \"age\" is a whole number from 18 to 99, not \"17\"\n"},
        {{"age=34", "hand=both"}, "\"hand\" is one of left, right, not \"both\""},
        {{"age=34", "hand=left", "colour=red"}, "--info colour=red: the study asks no \"colour\""},
        {{"age"}, "--info age: give it as NAME=VALUE"},
    };
    for (const Refused& r : refusals) {
        std::vector<std::string> arguments = {"run", "study.toml", "--participant", "P01"};
        for (const std::string& pair : r.info) arguments.insert(arguments.end(), {"--info", pair});
        const RunResult run = s.run(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(s.results() / "P01")) << run.err;
    }

    const RunResult run =
        s.run({"run", "study.toml", "--participant", "P01", "--info", "hand=left", "--info", "age=34"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json kept = participantFile(s, "P01");
    EXPECT_EQ(kept["participant"], "P01");
    EXPECT_EQ(kept["info"], (nlohmann::json{{"age", 34}, {"hand", "left"}}));
    EXPECT_EQ(kept["arrival"], 0);
    EXPECT_EQ(kept["changed_study_accepted"], false);
    ASSERT_EQ(kept["trials"].size(), 1u);
    EXPECT_EQ(kept["trials"][0]["data_set"], "ALPHA");

    // A resume needs no answers again, and refuses others.
    EXPECT_EQ(s.run({"run", "study.toml", "--participant", "P01"}).exitCode, 0);
    const RunResult other =
        s.run({"run", "study.toml", "--participant", "P01", "--info", "age=35", "--info", "hand=left"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_NE(other.err.find("P01 answered \"age\" with \"34\" before; that answer stays"), std::string::npos)
        << other.err;
}

TEST(ParticipantInfo, AskedInATerminalUntilTheAnswerFits) {
    AlphaFolder s;
    s.writeStudy(questions + alphaTrials(1));
    s.folder.writeFile("answers.txt", "seventeen\n17\n34\nright\n");
    // script(1) gives the runner a terminal and types the answers into it.
    const std::string command = "cd " + s.folder.path().string() + " && script -qec '" + MOSAIC_STUDY_BINARY +
                                " run study.toml --participant P02 --display headless' /dev/null < answers.txt > " +
                                "terminal.txt 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): script(1) needs the shell's redirections; every part is the test's own.
    ASSERT_EQ(std::system(command.c_str()), 0) << s.folder.readFile("terminal.txt");
    const std::string terminal = s.folder.readFile("terminal.txt");
    EXPECT_NE(terminal.find("age (a whole number from 18 to 99): "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\"age\" is a whole number from 18 to 99, not \"17\""), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("hand (one of left, right): "), std::string::npos) << terminal;
    EXPECT_EQ(participantFile(s, "P02")["info"], (nlohmann::json{{"age", 34}, {"hand", "right"}}));
}

constexpr const char* townQuestion = "[[participant.field]]\nname = \"town\"\ntype = \"text\"\n";

TEST(ParticipantInfo, TextThatIsNotUtf8IsRefusedAsGivenAndAtThePromptBeforeAnyFolder) {
    AlphaFolder s;
    s.writeStudy(std::string(questions) + townQuestion + alphaTrials(1));
    const RunResult given = s.run({"run", "study.toml", "--participant", "P01", "--info", "age=34", "--info",
                                   "hand=left", "--info", "town=M\xfcnchen"});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_NE(given.err.find("\"town\" takes UTF-8 text; the answer given is not"), std::string::npos) << given.err;
    EXPECT_FALSE(std::filesystem::exists(s.results() / "P01")) << given.err;

    s.folder.writeFile("answers.txt", "+034\nleft\nM\xfcnchen\nM\xc3\xbcnchen\n");
    const std::string command = "cd " + s.folder.path().string() + " && script -qec '" + MOSAIC_STUDY_BINARY +
                                " run study.toml --participant P02 --display headless' /dev/null < answers.txt > " +
                                "terminal.txt 2>&1";
    // NOLINTNEXTLINE(cert-env33-c): script(1) needs the shell's redirections; every part is the test's own.
    ASSERT_EQ(std::system(command.c_str()), 0) << s.folder.readFile("terminal.txt");
    EXPECT_NE(s.folder.readFile("terminal.txt").find("the answer given is not"), std::string::npos);
    // Kept, and the whole number as a number.
    EXPECT_EQ(participantFile(s, "P02")["info"],
              (nlohmann::json{{"age", 34}, {"hand", "left"}, {"town", "M\xc3\xbcnchen"}}));
    EXPECT_EQ(s.sidecars("P02").at(0)["complete"], true);
}

TEST(ParticipantInfo, WholeNumbersAreKeptAsNumbers) {
    AlphaFolder s;
    s.writeStudy(std::string(questions) + alphaTrials(1));
    for (const auto& [given, kept] : {std::pair{"+30", 30}, {"030", 30}, {"99", 99}}) {
        const std::string id = std::string("N") + std::to_string(kept) + (given[0] == '+' ? "p" : "z");
        ASSERT_EQ(s.run({"run", "study.toml", "--participant", id, "--info", std::string("age=") + given, "--info",
                         "hand=left"})
                      .exitCode,
                  0);
        EXPECT_EQ(participantFile(s, id)["info"]["age"], kept) << given;
        EXPECT_EQ(s.sidecars(id).at(0)["participant_info"]["age"], kept) << given;
    }
    // A kept answer given again in another form is the same answer.
    EXPECT_EQ(s.run({"run", "study.toml", "--participant", "N30p", "--info", "age=0030"}).exitCode, 0);
    EXPECT_EQ(s.run({"run", "study.toml", "--participant", "N30p", "--info", "age=+-30"}).exitCode, 1);
    // So is an answer an earlier runner kept as its text.
    nlohmann::json earlier = participantFile(s, "N30p");
    earlier["info"]["age"] = "+30";
    s.folder.writeFile("results/N30p/participant.json", earlier.dump(2));
    const RunResult again = s.run({"run", "study.toml", "--participant", "N30p", "--info", "age=30"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(participantFile(s, "N30p")["info"]["age"], "+30") << "kept as it was";
}

TEST(ChangedStudy, IsRefusedNamingTheChangeUnlessAccepted) {
    StudyFolder s;
    s.addDataSet("EARTH");
    s.addDataSet("NIGHT");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("EARTH", "walk.txt") + trialText("EARTH", "walk.txt", "vars = { speed = 1 }"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P01"}).exitCode, 0);

    // The instructions' wording is no change of the trials.
    s.folder.writeFile("study.toml", "data = \"sets\"\ninstructions = \"Look around you.\"\n" +
                                         trialText("EARTH", "walk.txt") +
                                         trialText("EARTH", "walk.txt", "vars = { speed = 1 }"));
    EXPECT_EQ(s.run({"run", "study.toml", "--participant", "P01"}).exitCode, 0);

    // Changes two things in trial 2, its data set and its variable, so the refusal has to list
    // both.
    s.writeStudy(trialText("EARTH", "walk.txt") + trialText("NIGHT", "walk.txt", "vars = { speed = 2 }"));
    // The whole text is compared after the refusal, so any rewriting of the file would show, even
    // one that keeps the meaning.
    const std::string before = s.folder.readFile("results/P01/participant.json");
    const RunResult refused = s.run({"run", "study.toml", "--participant", "P01"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("the study's trials have changed since P01 began: trial 2: data set EARTH is now "
                               "NIGHT; trial 2: variable speed 1 is now 2; run with --accept-changed-study"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(s.folder.readFile("results/P01/participant.json"), before);

    const RunResult accepted = s.run({"run", "study.toml", "--participant", "P01", "--accept-changed-study"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    const nlohmann::json kept = participantFile(s, "P01");
    EXPECT_EQ(kept["changed_study_accepted"], true);
    // One entry for each time a change was accepted, holding all the changes of that time: here
    // one entry with two changes.
    ASSERT_EQ(kept["accepted_changes"].size(), 1u);
    EXPECT_EQ(kept["accepted_changes"][0]["changes"],
              (nlohmann::json{"trial 2: data set EARTH is now NIGHT", "trial 2: variable speed 1 is now 2"}));
    // The time differs from run to run, so only its length is checked.
    EXPECT_EQ(kept["accepted_changes"][0]["time"].get<std::string>().size(), 24u);
    // Index 1 is trial 2: the kept trials are now those of the changed study, which is why the
    // next run needs no flag.
    EXPECT_EQ(kept["trials"][1]["data_set"], "NIGHT");
    // Accepted once, the changed study is the participant's own.
    EXPECT_EQ(s.run({"run", "study.toml", "--participant", "P01"}).exitCode, 0);
}

// Accepted on a run that is then refused (the kept order fits the trials no
// more): nothing is recorded and the study is not adopted.
TEST(ChangedStudy, AcceptedOnARunThenRefusedIsNeitherRecordedNorAdopted) {
    StudyFolder s;
    s.addDataSet("EARTH");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("EARTH", "walk.txt") + trialText("EARTH", "walk.txt"));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P01"}).exitCode, 0);
    const std::string before = s.folder.readFile("results/P01/participant.json");
    s.writeStudy(trialText("EARTH", "walk.txt") + trialText("EARTH", "walk.txt") + trialText("EARTH", "walk.txt"));
    for (int k = 0; k < 2; ++k) {
        const RunResult accepted = s.run({"run", "study.toml", "--participant", "P01", "--accept-changed-study"});
        EXPECT_EQ(accepted.exitCode, 1);
        EXPECT_NE(accepted.err.find("holds an order of other trials"), std::string::npos) << accepted.err;
        EXPECT_EQ(s.folder.readFile("results/P01/participant.json"), before);
    }
    const RunResult plain = s.run({"run", "study.toml", "--participant", "P01"});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.err.find("the study's trials have changed since P01 began"), std::string::npos) << plain.err;
}

TEST(ParticipantIds, DifferingInCaseFindOneFolder) {
    AlphaFolder s;
    s.writeStudy(alphaTrials(2));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "p01"}).exitCode, 0);
    const RunResult again = s.run({"run", "study.toml", "--participant", "P01"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // The message uses the first spelling, p01, though this run was given P01.
    EXPECT_NE(again.out.find("p01 has completed all 2 trials"), std::string::npos) << again.out;
    std::vector<std::string> folders;
    // Names are read from the listing because exists("P01") would also be true for p01 on a file
    // system that ignores case. Files beside the folders are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(s.results())) {
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(folders, std::vector<std::string>{"p01"});
    EXPECT_EQ(s.sidecars("p01").size(), 2u);
    EXPECT_EQ(s.sidecars("p01")[0]["participant"], "p01");
}

// The online server's ids, kept in its export's folders, are run and resumed
// here too; a name of the results folder's own files is no participant.
TEST(ParticipantIds, AnOnlineIdRunsAndTheTablesNameIsRefused) {
    AlphaFolder s;
    s.writeStudy(alphaTrials(1));
    const std::string online = "prolific." + std::string(40, 'f');
    const RunResult run = s.run({"run", "study.toml", "--participant", online});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(s.sidecars(online).size(), 1u);
    const RunResult table = s.run({"run", "study.toml", "--participant", "TRIALS.csv"});
    EXPECT_EQ(table.exitCode, 1);
    EXPECT_NE(table.err.find("participant \"TRIALS.csv\": 1 to 64 letters"), std::string::npos) << table.err;
    EXPECT_FALSE(std::filesystem::exists(s.results() / "TRIALS.csv"));
}

TEST(KeptOrder, AnOrderKeptBeforeParticipantFilesIsFollowed) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.addDataSet("BETA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("BETA", "walk.txt") + trialText("ALPHA", "walk.txt"));
    // A folder with an order.json but no participant.json, made by hand before the first run.
    s.folder.makeDirectory("results/P01");
    const std::string kept = "{\n  \"seed\": 5,\n  \"order\": [3, 1, 2]\n}\n";
    s.folder.writeFile("results/P01/order.json", kept);
    const RunResult run = s.run({"run", "study.toml", "--participant", "P01"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The kept order wins: trial 3 runs first, though the study lists it last.
    EXPECT_EQ(trialsRun(s, "P01"), (std::vector<int>{3, 1, 2}));
    // The old file stays byte for byte as it was, and participant.json is added beside it.
    EXPECT_EQ(s.folder.readFile("results/P01/order.json"), kept);
    EXPECT_TRUE(std::filesystem::exists(s.results() / "P01" / "participant.json"));
}

TEST(StudyDesign, LatinSquareRowsFollowTheParticipantsArrival) {
    AlphaFolder s;
    s.folder.writeFile("study.toml", "data = \"sets\"\norder = \"latin-square\"\n" + alphaTrials(3));
    const std::vector<std::vector<int>> rows = {{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::string participant = "P" + std::to_string(k);
        ASSERT_EQ(s.run({"run", "study.toml", "--participant", participant}).exitCode, 0);
        EXPECT_EQ(participantFile(s, participant)["arrival"], k);
        const nlohmann::json order = nlohmann::json::parse(s.folder.readFile("results/" + participant + "/order.json"));
        EXPECT_EQ(order["group_arrival"], k);
        EXPECT_FALSE(order.contains("arrival"));
        EXPECT_EQ(order["order"].get<std::vector<int>>(), rows[k]) << participant;
        EXPECT_EQ(trialsRun(s, participant), rows[k]) << participant;
    }
}

// A participant's folder removed (a pilot, one withdrawn): the next to
// arrive takes their number, row and group, and no two present share one.
TEST(StudyDesign, ARemovedParticipantsRowAndGroupGoToTheNextArrival) {
    AlphaFolder s;
    const std::string trials = alphaTrials(2) + trialText("ALPHA", "walk.txt", "group = \"A\"") +
                               trialText("ALPHA", "walk.txt", "group = \"B\"");
    s.folder.writeFile("study.toml", "data = \"sets\"\norder = \"latin-square\"\ngroups = [\"A\", \"B\"]\n" + trials);
    for (const char* participant : {"P0", "P1", "P2", "P3"}) {
        ASSERT_EQ(s.run({"run", "study.toml", "--participant", participant}).exitCode, 0) << participant;
    }
    const nlohmann::json removed = participantFile(s, "P1");
    const std::vector<int> removedOrder = trialsRun(s, "P1");
    std::filesystem::remove_all(s.results() / "P1");
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P4"}).exitCode, 0);
    const nlohmann::json next = participantFile(s, "P4");
    EXPECT_EQ(next["arrival"], removed["arrival"]);
    EXPECT_EQ(next["group"], removed["group"]);
    EXPECT_EQ(next["group_arrival"], removed["group_arrival"]);
    EXPECT_EQ(trialsRun(s, "P4"), removedOrder);
    std::set<int> numbers;
    for (const char* participant : {"P0", "P2", "P3", "P4"}) {
        numbers.insert(participantFile(s, participant)["arrival"].get<int>());
    }
    EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3}));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P5"}).exitCode, 0);
    EXPECT_EQ(participantFile(s, "P5")["arrival"], 4);
}

TEST(StudyDesign, GroupsGivenOrInRotation) {
    AlphaFolder s;
    // Trial 1 names no group and is for everyone; trial 2 is for A and trial 3 for B.
    const std::string trials = alphaTrials(1) + trialText("ALPHA", "walk.txt", "group = \"A\"") +
                               trialText("ALPHA", "walk.txt", "group = \"B\"");
    s.folder.writeFile("study.toml",
                       "data = \"sets\"\ngroups = [\"A\", \"B\"]\ngroup_assignment = \"given\"\n" + trials);
    for (const auto& [group, message] :
         {std::pair<std::string, std::string>{"", "one of \"A\", \"B\", and none was given"},
          {"C", "group \"C\" is none of the study's \"A\", \"B\""}}) {
        std::vector<std::string> arguments = {"run", "study.toml", "--participant", "G1"};
        // An empty group stands for a command line without --group.
        if (!group.empty()) arguments.insert(arguments.end(), {"--group", group});
        const RunResult run = s.run(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(s.results() / "G1"));
    }
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "G1", "--group", "B"}).exitCode, 0);
    // Group B skips trial 2, and trial 3 keeps its number from the study.
    EXPECT_EQ(trialsRun(s, "G1"), (std::vector<int>{1, 3}));
    EXPECT_EQ(participantFile(s, "G1")["group"], "B");
    const RunResult moved = s.run({"run", "study.toml", "--participant", "G1", "--group", "A"});
    EXPECT_EQ(moved.exitCode, 1);
    EXPECT_NE(moved.err.find("G1 is in group \"B\", not \"A\""), std::string::npos) << moved.err;

    // Without group_assignment the groups take turns. A results folder of its own keeps G1 out of
    // the count, so R1 is the first arrival and gets A, R2 gets B, and R3 starts again with A.
    s.folder.writeFile("study.toml", "data = \"sets\"\nresults = \"rotated\"\ngroups = [\"A\", \"B\"]\n" + trials);
    for (const auto& [participant, group] : {std::pair{"R1", "A"}, {"R2", "B"}, {"R3", "A"}}) {
        ASSERT_EQ(s.run({"run", "study.toml", "--participant", participant}).exitCode, 0);
        // Read directly because participantFile looks in the folder "results", not in "rotated".
        std::ifstream in(s.folder / "rotated" / participant / "participant.json");
        const nlohmann::json kept = nlohmann::json::parse(in);
        EXPECT_EQ(kept["group"], group) << participant;
    }
}

TEST(StudyDesign, CheckDescribesIt) {
    AlphaFolder s;
    s.folder.writeFile("conditions.csv", "target,speed\nharbour,1\nlighthouse,2\nbridge,1\n");
    // The first piece is made a std::string because a literal and the pointer "questions" could
    // not be added. The 60 seconds hold for trials 1 and 2, while trial 3 sets its own 20.
    s.folder.writeFile("study.toml", std::string("data = \"sets\"\norder = \"latin-square\"\nconditions = "
                                                 "\"conditions.csv\"\ntime_limit_seconds = 60\n") +
                                         questions + trialText("ALPHA", "walk.txt", "position = \"first\"") +
                                         trialText("ALPHA", "walk.txt") +
                                         trialText("ALPHA", "walk.txt", "time_limit_seconds = 20"));
    const RunResult check = s.run({"check", "study.toml", "--display", "headless"});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    // Each line is matched with its newline, so extra text at its end fails. The variables are
    // listed as speed, target, although the file's header has target first.
    for (const char* line : {
             "  recording: from the start of each trial\n",
             "  order: a balanced Latin square, a row for each participant by number of arrival\n",
             "  pinned: trial 1 first\n",
             "  condition variables: speed, target\n",
             "  time limits: trial 1 60 s, trial 2 60 s, trial 3 20 s\n",
             "  asked of each participant: age (a whole number from 18 to 99), hand (one of left, right)\n",
             "study.toml: 3 trials, ready to run\n",
         }) {
        EXPECT_NE(check.out.find(line), std::string::npos) << line << check.out;
    }
}

TEST(ParticipantIds, TheFolderNamesTheParticipantWhateverItsFileSays) {
    AlphaFolder s;
    s.writeStudy(alphaTrials(2));
    ASSERT_EQ(s.run({"run", "study.toml", "--participant", "P01"}).exitCode, 0);
    nlohmann::json edited = participantFile(s, "P01");
    // Joined to the results folder, this name would lead to a folder "escaped" beside it, which is
    // where the test looks afterwards.
    edited["participant"] = "../escaped";
    s.folder.writeFile("results/P01/participant.json", edited.dump());
    // With both trials complete the runner would have nothing to record, and the edited name would
    // not be put to the test.
    std::filesystem::remove(s.results() / "P01" / "R0000002.json");  // trial 2 runs again
    const RunResult run = s.run({"run", "study.toml", "--participant", "P01"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(s.folder / "escaped"));
    // The last sidecar is that of the repeated trial, written after the edit, and it still bears
    // the folder's name.
    EXPECT_EQ(s.sidecars("P01").back()["participant"], "P01");
}

}  // namespace
