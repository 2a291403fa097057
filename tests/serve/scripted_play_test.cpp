// Participants play every trial themselves: no script reaches the page
// unless the server is started for tests to play them, and the participants
// of such a server are left out of the export unless asked for. And
// mosaic-serve check refuses what run refuses, where mosaic-study check
// says which of its refusals an online study does not have.
#include <gtest/gtest.h>

#include "serve_harness.h"

namespace serve_test {
namespace {

const char* const scriptedTrial = "\n[[trial]]\ndata_set = \"EARTH\"\nscript = \"walk.txt\"\n";

struct CheckCase {
    const char* name;
    const char* tables;  // after the two trials of OnlineStudy::writeStudy
    const char* top;
    bool withWebBuild;
    int exitCode;
    const char* message;  // in standard output for 0, standard error for 1
};

const CheckCase checkCases[] = {
    {"NoScriptsNeeded", "", "", true, 0, "study.toml: 2 trials, ready to serve"},
    {"ScriptThatCannotBeReadIsNoMatter", "\n[[trial]]\ndata_set = \"EARTH\"\nscript = \"gone.txt\"\n", "", true, 0,
     "study.toml: 3 trials, ready to serve"},
    {"ResultsFolderInTheWayIsNoMatter", "", "results = \"notes.txt/results\"\n", true, 0,
     "study.toml: 2 trials, ready to serve"},
    {"MissingDataSet", "\n[[trial]]\ndata_set = \"MOON\"\n", "", true, 1,
     "trial 3: data set \"MOON\": there is no data set of that name"},
    {"UnreadableReplay", "\n[[trial]]\ndata_set = \"EARTH\"\nmode = \"replay\"\nreplay = \"gone.trj\"\n", "", true, 1,
     "trial 3: the replay file gone.trj cannot be read: No such file or directory"},
    {"GivenGroups", "", "groups = [\"A\", \"B\"]\ngroup_assignment = \"given\"\n", true, 1,
     "group_assignment = \"given\" needs a group for each participant"},
    {"MissingWebBuild", "", "", false, 1, "no web build in"},
};

void PrintTo(const CheckCase& check, std::ostream* out) { *out << check.name; }

class ServeCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ServeCheck, RefusesWhatRunRefusesAndNoMore) {
    const CheckCase& check = GetParam();
    OnlineStudy study;
    study.folder.writeFile("notes.txt", "a file in the way of a results folder\n");
    study.writeStudy(check.top, check.tables);
    if (!check.withWebBuild) std::filesystem::remove(study.web() / "index.html");
    const testing_support::RunResult result =
        runServe(study.folder.path(), {"check", "study.toml", "--web", study.web().string()});
    EXPECT_EQ(result.exitCode, check.exitCode) << result.out << result.err;
    const std::string& said = check.exitCode == 0 ? result.out : result.err;
    EXPECT_NE(said.find(check.message), std::string::npos) << result.out << result.err;
    EXPECT_FALSE(std::filesystem::exists(study.folder / "study.results.sqlite"));
    if (check.exitCode == 0) return;
    const testing_support::RunResult run =
        runServe(study.folder.path(), {"run", "study.toml", "--web", study.web().string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(check.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeCheck, ::testing::ValuesIn(checkCases),
                         [](const ::testing::TestParamInfo<CheckCase>& check) {
                             return std::string(check.param.name);
                         });

struct LimitWarningCase {
    const char* name;
    const char* top;
    const char* tables;
    std::vector<std::string> warnings;  // on standard error, each a line of its own
};

// check warns of each trial whose result can grow past max_result_bytes,
// and serves the study all the same.
TEST(ServeCheck, WarnsWhereATrialCanRecordMoreThanTheStudyTakes) {
    const std::string refused = ": the server refuses it, the page keeps it in the participant's browser";
    const std::string unbounded =
        " has no time limit: after 354 minutes of steady movement its result is larger than max_result_bytes "
        "(4194304)" +
        refused;
    const std::string bounded = " can record a result of 182284 bytes, larger than max_result_bytes (100000)" + refused;
    const std::vector<LimitWarningCase> cases = {
        {"NoTimeLimit", "", "", {"trial 1" + unbounded, "trial 2" + unbounded}},
        {"TimeLimitAndTheLimitItNeeds", "time_limit_seconds = 600\n", "", {}},
        {"TimeLimitAndASmallerLimit",
         "time_limit_seconds = 600\n",
         "\n[online]\nmax_result_bytes = 100000\n",
         {"trial 1" + bounded, "trial 2" + bounded}},
    };
    for (const LimitWarningCase& item : cases) {
        SCOPED_TRACE(item.name);
        OnlineStudy study;
        study.writeStudy(item.top, item.tables);
        const testing_support::RunResult result =
            runServe(study.folder.path(), {"check", "study.toml", "--web", study.web().string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("ready to serve"), std::string::npos) << result.out;
        std::string expected;
        for (const std::string& warning : item.warnings) expected += "mosaic-serve: warning: " + warning + "\n";
        EXPECT_EQ(result.err, expected);
    }
}

// mosaic-study check marks the refusals that concern only the viewer run
// here, and leaves those an online study shares unmarked.
TEST(StudyCheck, SaysWhichRefusalsDoNotApplyOnline) {
    OnlineStudy study;
    study.folder.writeFile("notes.txt", "a file in the way of a results folder\n");
    study.writeStudy("results = \"notes.txt/results\"\n",
                     "\n[[trial]]\ndata_set = \"EARTH\"\nscript = \"gone.txt\"\n"
                     "\n[[trial]]\ndata_set = \"EARTH\"\nmode = \"replay\"\nreplay = \"gone.trj\"\n");
    const testing_support::RunResult result = testing_support::runProgram(
        MOSAIC_STUDY_BINARY, study.folder.path(), {"check", "study.toml", "--display", "headless"}, {});
    EXPECT_EQ(result.exitCode, 1);
    const std::string marked = " (not online: mosaic-serve does not refuse it)\n";
    for (const std::string line : {"cannot create the results folder notes.txt/results: notes.txt is not a folder",
                                   "trial 1: no script, and without a display the viewer runs only on a script",
                                   "trial 3: the script gone.txt cannot be read: No such file or directory"}) {
        EXPECT_NE(result.err.find(line + marked), std::string::npos) << line << "\n" << result.err;
    }
    const std::string shared = "trial 4: the replay file gone.trj cannot be read: No such file or directory\n";
    EXPECT_NE(result.err.find(shared), std::string::npos) << result.err;
}

struct PlayCase {
    const char* name;
    std::vector<std::string> options;
    const char* script;  // the third trial's script in the session's study; null: none
    int scriptStatus;    // of GET /script/3.txt
};

const PlayCase playCases[] = {
    {"ParticipantsPlayThemselves", {}, nullptr, 404},
    {"ScriptsPlayedForTests", {"--play-scripts-for-tests"}, "/script/3.txt", 200},
};

void PrintTo(const PlayCase& play, std::ostream* out) { *out << play.name; }

class ScriptPlay : public ::testing::TestWithParam<PlayCase> {};

TEST_P(ScriptPlay, ScriptsReachThePageOnlyForTests) {
    OnlineStudy study;
    study.folder.writeFile("walk.txt", "0 key 0x1B\n");
    study.writeStudy("", scriptedTrial);
    const RunningServer server(study, GetParam().options);
    const Answer answer =
        server.post("/api/session", json{{"participant", "P01"}, {"parameters", json::object()}}.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
    const json session = answer.parsed();
    const json& trials = session.at("study").at("trial");
    ASSERT_EQ(trials.size(), 3U);
    if (GetParam().script) {
        EXPECT_EQ(trials.at(2).at("script"), GetParam().script);
        EXPECT_EQ(server.get(GetParam().script).body, "0 key 0x1B\n");
    } else {
        for (const json& trial : trials) EXPECT_TRUE(trial.at("script").is_null()) << trial;
    }
    EXPECT_EQ(server.get("/script/3.txt").status, GetParam().scriptStatus);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptPlay, ::testing::ValuesIn(playCases),
                         [](const ::testing::TestParamInfo<PlayCase>& play) { return std::string(play.param.name); });

// A participant of each kind on one database, each with a result.
void addParticipantWithResult(const OnlineStudy& study, const std::vector<std::string>& options,
                              const std::string& participant) {
    const RunningServer server(study, options);
    const Session session = openSession(server, participant);
    const Attempt attempt = startAttempt(server, session, 1);
    ASSERT_EQ(postResult(server, session, resultBody(session, attempt, trajectory(3))).status, 201);
}

struct ExportCase {
    const char* name;
    std::vector<std::string> options;
    bool scriptedExported;
};

const ExportCase exportCases[] = {
    {"ScriptedLeftOut", {}, false},
    {"ScriptedWhenAsked", {"--with-scripted"}, true},
};

void PrintTo(const ExportCase& exported, std::ostream* out) { *out << exported.name; }

class ScriptedExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ScriptedExport, ScriptedParticipantsOnlyWhenAskedAndMarked) {
    OnlineStudy study;
    study.folder.writeFile("walk.txt", "0 key 0x1B\n");
    study.writeStudy("", scriptedTrial);
    addParticipantWithResult(study, {}, "PERSON");
    addParticipantWithResult(study, {"--play-scripts-for-tests"}, "ROBOT");
    std::vector<std::string> arguments{"export", "--database", study.databaseUrl(), "out"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const testing_support::RunResult result = runServe(study.folder.path(), arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::filesystem::path out = study.folder / "out";
    const std::string table = study.folder.readFile("out/trials.csv");
    EXPECT_NE(table.find("PERSON"), std::string::npos) << table;
    EXPECT_EQ(table.find("ROBOT") != std::string::npos, GetParam().scriptedExported) << table;
    EXPECT_EQ(std::filesystem::exists(out / "ROBOT"), GetParam().scriptedExported);
    const auto onlineOf = [&](const std::string& participant) {
        for (const auto& entry : std::filesystem::directory_iterator(out / participant)) {
            if (entry.path().extension() == ".json" && entry.path().stem().string().starts_with("R")) {
                return json::parse(study.folder.readFile(std::filesystem::relative(entry.path(), study.folder.path())))
                    .at("online");
            }
        }
        return json();
    };
    EXPECT_FALSE(onlineOf("PERSON").contains("scripted"));
    if (GetParam().scriptedExported) {
        EXPECT_EQ(onlineOf("ROBOT").at("scripted"), true);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptedExport, ::testing::ValuesIn(exportCases),
                         [](const ::testing::TestParamInfo<ExportCase>& exported) {
                             return std::string(exported.param.name);
                         });

}  // namespace
}  // namespace serve_test
