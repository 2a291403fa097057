// Several links into one study, as panels and a lab's own list hand them
// out: each names its participants by its own parameter, sends a finished
// participant to its own address with the code where it stands, and lets
// newcomers in while it is open and under its quota; the export says which
// link each participant came by.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "csv_rows.h"
#include "serve/store/result_store.h"
#include "serve_harness.h"

namespace serve_test {
namespace {

constexpr const char* linksTables = R"(
[online]
record_parameters = ["STUDY_ID", "SESSION_ID"]

[[online.link]]
name = "prolific"
participant_parameter = "PROLIFIC_PID"
completion_url = "https://app.prolific.com/submissions/complete?cc=C1X2"
quota = 2

[[online.link]]
name = "lab"
completion_url = "https://lab.example.org/credit/{code}?survey=7&code={code}"

[[online.link]]
name = "pilot"
open = false
)";

Answer arrive(const RunningServer& server, const json& parameters) {
    return server.post("/api/session", json{{"participant", nullptr}, {"parameters", parameters}}.dump());
}

// Both trials to their end, the results carrying the parameters; the answer to the last.
json complete(const RunningServer& server, const Session& session, const json& parameters) {
    json last;
    for (int position = 1; position <= 2; ++position) {
        const Attempt attempt = startAttempt(server, session, position);
        json body = resultBody(session, attempt, trajectory(4));
        body["parameters"] = parameters;
        const Answer stored = postResult(server, session, body);
        EXPECT_EQ(stored.status, 201) << stored.body;
        last = stored.parsed();
    }
    return last;
}

int openSessionStatus(const RunningServer& server) {
    return server.post("/api/session", R"({"participant": "P01", "parameters": {}})").status;
}

json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

TEST(StudyLinks, EachLinkNamesItsParticipantsAndSendsThemToItsAddress) {
    OnlineStudy study;
    study.writeStudy("", linksTables);
    const RunningServer server(study);
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::vector<std::string>& printed = server.startOutput();
    for (const std::string& line :
         {"participants (link prolific): " + address + "?PROLIFIC_PID=ID (quota 2)",
          "participants (link lab): " + address + "?link=lab (?participant=ID names one; without, one is drawn)",
          "participants (link pilot): " + address +
              "?link=pilot (?participant=ID names one; without, one is drawn) "
              "(closed)"}) {
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line;
    }

    const json panelParameters = {{"STUDY_ID", "s1"}, {"SESSION_ID", "x9"}};
    struct Case {
        json link;
        std::string participant;  // empty: one drawn
        std::string completion;   // with CODE for the participant's code
    };
    const std::vector<Case> cases = {
        {{{"PROLIFIC_PID", "5f3a"}}, "5f3a", "https://app.prolific.com/submissions/complete?cc=C1X2"},
        {{{"link", "lab"}}, "", "https://lab.example.org/credit/CODE?survey=7&code=CODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.dump());
        json parameters = c.link;
        parameters.update(panelParameters);
        const Answer opened = arrive(server, parameters);
        ASSERT_EQ(opened.status, 200) << opened.body;
        const Session session = begunSession(server, opened);
        if (!c.participant.empty()) {
            EXPECT_EQ(session.participant, c.participant);
        }
        const json done = complete(server, session, panelParameters);
        const std::string code = done.at("completion_code");
        std::string expected = c.completion;
        for (std::size_t at; (at = expected.find("CODE")) != std::string::npos;) expected.replace(at, 4, code);
        EXPECT_EQ(done.at("completion_url"), expected);
    }

    ASSERT_EQ(runServe(study.folder.path(), {"export", "--database", study.databaseUrl(), "out"}).exitCode, 0);
    const json prolific = readJson(study.folder / "out/5f3a/participant.json");
    EXPECT_EQ(prolific.at("online").at("link"), "prolific");
    EXPECT_TRUE(prolific.at("online").at("completion_code").is_string());
    const auto rows = testing_support::readCsv(study.folder.readFile("out/trials.csv"));
    ASSERT_EQ(rows.size(), 5u);
    const auto column = [&](const std::string& name) {
        const auto found = std::find(rows[0].begin(), rows[0].end(), name);
        EXPECT_NE(found, rows[0].end()) << name;
        return static_cast<std::size_t>(found - rows[0].begin());
    };
    std::multiset<std::string> links;
    for (std::size_t row = 1; row < rows.size(); ++row) {
        links.insert(rows[row][column("link")]);
        EXPECT_EQ(rows[row][column("parameter_STUDY_ID")], "s1");
        EXPECT_EQ(rows[row][column("parameter_SESSION_ID")], "x9");
        EXPECT_FALSE(rows[row][column("completion_code")].empty());
    }
    EXPECT_EQ(links, (std::multiset<std::string>{"lab", "lab", "prolific", "prolific"}));
}

TEST(StudyLinks, AFullOrClosedLinkTakesNoNewcomers) {
    OnlineStudy study;
    study.writeStudy("", linksTables);
    const RunningServer server(study);
    struct Case {
        json parameters;
        int status;
        const char* error;  // nullptr: let in
    };
    const std::vector<Case> cases = {
        {{{"PROLIFIC_PID", "A1"}}, 200, nullptr},
        {{{"link", "prolific"}, {"PROLIFIC_PID", "B2"}}, 200, nullptr},
        {{{"PROLIFIC_PID", "C3"}}, 403, "link_full"},
        // One already in is known whatever the quota: here held by their first window.
        {{{"PROLIFIC_PID", "a1"}}, 409, "in_progress_elsewhere"},
        {{{"link", "lab"}}, 200, nullptr},
        {{{"link", "pilot"}}, 403, "link_closed"},
        {{{"link", "pilot"}, {"participant", "Z9"}}, 403, "link_closed"},
        {{{"link", "nowhere"}}, 404, "no_such_link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters.dump());
        const Answer answer = arrive(server, c.parameters);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.error) {
            EXPECT_EQ(answer.parsed().at("error"), c.error);
        }
    }
    EXPECT_EQ(storedResults(study.databaseUrl()), 0);
    // Those let in are kept from their visit, though none began a trial.
    EXPECT_EQ(serve::openResultStore(study.databaseUrl())->participants(0).size(), 3u)
        << "A1, B2 and the lab's drawn participant";
}

TEST(StudyLinks, AResultKeepsOnlyTheParametersTheStudyRecords) {
    OnlineStudy study;
    study.writeStudy("", linksTables);
    const RunningServer server(study);
    const Session session = begunSession(server, arrive(server, {{"link", "lab"}}));
    const Attempt attempt = startAttempt(server, session, 1);
    json body = resultBody(session, attempt, trajectory(4));
    body["parameters"] = {{"STUDY_ID", "s1"}, {"utm_source", "mail"}};
    const Answer refused = postResult(server, session, body);
    EXPECT_EQ(refused.status, 422);
    EXPECT_NE(refused.parsed().at("message").get<std::string>().find("utm_source"), std::string::npos);
}

// The data set as the data folder spells it, whatever case the study and
// the page wrote, so that the analysis finds it beside the results.
TEST(StudyLinks, TheExportNamesTheDataSetAsTheDataFolderDoes) {
    OnlineStudy study;
    testing_support::writePatternDataSet(study.folder / "sets" / "day2");
    study.folder.writeFile("study.toml", "data = \"sets\"\n[[trial]]\ndata_set = \"DAY2\"\n");
    const RunningServer server(study);
    const Session session = openSession(server, "P01");
    const Attempt attempt = startAttempt(server, session, 1);
    json body = resultBody(session, attempt, trajectory(6));
    body["data_set"] = "Day2";
    ASSERT_EQ(postResult(server, session, body).status, 201);
    ASSERT_EQ(runServe(study.folder.path(), {"export", "--database", study.databaseUrl(), "out"}).exitCode, 0);
    const std::string stem = std::filesystem::path(attempt.recordingName).stem().string();
    EXPECT_EQ(readJson(study.folder / "out/P01" / (stem + ".json")).at("data_set"), "day2");
    const testing_support::RunResult stats =
        testing_support::runProgram(MOSAIC_TOOL_BINARY, study.folder.path(),
                                    {"stats", (study.folder / "out/P01" / attempt.recordingName).string(),
                                     "--data-root", (study.folder / "sets").string(), "--csv"},
                                    {});
    EXPECT_EQ(stats.exitCode, 0) << stats.err;
}

TEST(StudyLinks, ServerLogLinesBeginWithTheUtcTime) {
    OnlineStudy study;
    const RunningServer server(study);
    const std::string database = study.databaseUrl().substr(std::string("sqlite:").size());
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(database + suffix);
    EXPECT_EQ(openSessionStatus(server), 503);
    const std::string errors = study.folder.readFile("server-errors.txt");
    const std::regex line(
        R"((^|\n)\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z mosaic-serve: /api/session: the store is unavailable)");
    EXPECT_TRUE(std::regex_search(errors, line)) << errors;
}

}  // namespace
}  // namespace serve_test
