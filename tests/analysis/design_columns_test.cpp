// The trial's place in the study's design at the end of every analysis
// table, over studies that mosaic-study has run headless: each value as the
// participant's plan has it, the figures by any of them, and condition
// variables whose names other columns have.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "csv_rows.h"
#include "study_harness.h"

namespace {

using namespace study_test;
using testing_support::readCsv;

// A pinned first trial, three in the block "main", one in "extra" for group
// B only; the free trials in a Latin square by arrival within the group.
const std::map<int, std::string> blockOfTrial = {{1, ""}, {2, "main"}, {3, "main"}, {4, "main"}, {5, "extra"}};
const std::map<std::string, std::string> ageOf = {{"P1", "31"}, {"P2", "42"}, {"P3", "31"}, {"P4", "57"}};
const std::map<std::string, std::string> groupOf = {{"P1", "A"}, {"P2", "B"}, {"P3", "A"}, {"P4", "B"}};
const std::vector<std::string> designColumns = {"position", "block", "group", "participant_age"};

std::string latinSquareStudy() {
    return "order = \"latin-square\"\ngroups = [\"A\", \"B\"]\n"
           "[[participant.field]]\nname = \"age\"\ntype = \"integer\"\n" +
           trialText("ALPHA", "walk.txt", "position = \"first\"\nvars = { cue = \"none\" }") +
           trialText("ALPHA", "walk.txt", "block = \"main\"\nvars = { cue = \"red\" }") +
           trialText("ALPHA", "walk.txt", "block = \"main\"\nvars = { cue = \"green\" }") +
           trialText("ALPHA", "walk.txt", "block = \"main\"\nvars = { cue = \"blue\" }") +
           trialText("ALPHA", "walk.txt", "block = \"extra\"\ngroup = \"B\"\nvars = { cue = \"late\" }");
}

constexpr const char* areasText = R"(
[[data_set.ALPHA.area]]
name = "Left"
rectangle = { x = 0, y = 0, width = 320, height = 400 }

[[data_set.ALPHA.area]]
name = "Right"
rectangle = { x = 320, y = 0, width = 320, height = 400 }
)";

using Row = std::map<std::string, std::string>;

struct Table {
    std::vector<std::string> header;
    std::vector<Row> rows;
};

// The row's values of the columns, prefixed, in their order.
std::vector<std::string> valuesOf(const Row& row, const std::vector<std::string>& columns,
                                  const std::string& prefix = "") {
    std::vector<std::string> values;
    values.reserve(columns.size());
    for (const std::string& column : columns) values.push_back(row.at(prefix + column));
    return values;
}

Table tableOf(const std::string& text) {
    Table table;
    for (const std::vector<std::string>& fields : readCsv(text)) {
        if (table.header.empty()) {
            table.header = fields;
            continue;
        }
        Row row;
        for (std::size_t k = 0; k < fields.size() && k < table.header.size(); ++k) row[table.header[k]] = fields[k];
        table.rows.push_back(row);
    }
    return table;
}

// The study above, run once for the whole suite: four participants, the
// groups in rotation.
class LatinSquareStudy : public testing::Test {
protected:
    static void SetUpTestSuite() {
        study_ = std::make_unique<StudyFolder>();
        study_->addDataSet("ALPHA");
        study_->writeScript("walk.txt", recordAndEnd);
        study_->writeStudy(latinSquareStudy());
        study_->folder.writeFile("areas.toml", areasText);
        for (const auto& [participant, age] : ageOf) {
            const RunResult run =
                study_->run({"run", "study.toml", "--participant", participant, "--info", "age=" + age});
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
    }
    static void TearDownTestSuite() { study_.reset(); }

    static RunResult tool(const std::vector<std::string>& arguments) {
        return testing_support::runProgram(MOSAIC_TOOL_BINARY, study_->folder.path(), arguments, {});
    }
    static Table table(const std::vector<std::string>& arguments) {
        const RunResult run = tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return tableOf(run.out);
    }
    static Table tableFile(const std::vector<std::string>& arguments, const std::string& name) {
        const RunResult run = tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return tableOf(study_->folder.readFile(name));
    }

    // The place of each trial in the participant's order.json, from 1.
    static int planned(const std::string& participant, int trial) {
        const nlohmann::json plan =
            nlohmann::json::parse(study_->folder.readFile("results/" + participant + "/order.json"));
        const std::vector<int> order = plan.at("order").get<std::vector<int>>();
        const auto place = std::find(order.begin(), order.end(), trial);
        EXPECT_NE(place, order.end()) << participant << " trial " << trial;
        return static_cast<int>(place - order.begin()) + 1;
    }

    // The design columns the plan gives a participant's trial.
    static std::vector<std::string> expected(const std::string& participant, const std::string& trial) {
        const int number = std::stoi(trial);
        return {std::to_string(planned(participant, number)), blockOfTrial.at(number), groupOf.at(participant),
                ageOf.at(participant)};
    }

    static void expectPlanned(const Table& table, const std::string& prefix, const std::string& what) {
        ASSERT_FALSE(table.rows.empty()) << what;
        for (const Row& row : table.rows) {
            EXPECT_EQ(valuesOf(row, designColumns, prefix),
                      expected(row.at(prefix + "participant"), row.at(prefix + "trial")))
                << what << ": " << row.at(prefix + "participant") << " trial " << row.at(prefix + "trial");
        }
    }

    static std::unique_ptr<StudyFolder> study_;
};

std::unique_ptr<StudyFolder> LatinSquareStudy::study_;

bool endsWithDesignColumns(const std::vector<std::string>& header, const std::string& prefix = "") {
    if (header.size() < designColumns.size()) return false;
    for (std::size_t k = 0; k < designColumns.size(); ++k) {
        if (header[header.size() - designColumns.size() + k] != prefix + designColumns[k]) return false;
    }
    return true;
}

TEST_F(LatinSquareStudy, TheRunFollowsALatinSquareWithinEachGroup) {
    std::set<int> placesOfTrialTwo;
    for (const auto& [participant, age] : ageOf) placesOfTrialTwo.insert(planned(participant, 2));
    // Rows 1 and 2 of the square of the block's three trials, after the
    // pinned first: trial 2 first and last in the block.
    EXPECT_EQ(placesOfTrialTwo, (std::set<int>{2, 4}));
    EXPECT_EQ(planned("P1", 1), 1);
}

TEST_F(LatinSquareStudy, EveryTableEndsWithThePlansDesignColumns) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;  // the file written, or standard output
    };
    const std::vector<Case> cases = {
        {{"stats", "results", "--csv"}, ""},
        {{"stats", "results", "--bins", "2"}, ""},
        {{"export", "results", "--format", "csv"}, ""},
        {{"export", "results", "--events", "--format", "csv"}, ""},
        {{"aoi", "results", "--aois", "areas.toml"}, ""},
        {{"aoi", "results", "--aois", "areas.toml", "--bins", "2"}, ""},
        {{"aoi", "results", "--aois", "areas.toml", "-o", "figures.csv", "--transitions", "moves.csv"}, "moves.csv"},
        {{"aoi", "results", "--aois", "areas.toml", "-o", "figures.csv", "--visits", "visits.csv"}, "visits.csv"},
    };
    for (const Case& given : cases) {
        const Table found = given.output.empty() ? table(given.arguments) : tableFile(given.arguments, given.output);
        const std::string what = given.arguments[0] + " " + given.arguments.back();
        EXPECT_TRUE(endsWithDesignColumns(found.header)) << what;
        expectPlanned(found, "", what);
    }
    const Table pairs = table({"similarity", "results", "--aois", "areas.toml"});
    EXPECT_TRUE(endsWithDesignColumns(pairs.header, "b_"));
    expectPlanned(pairs, "a_", "similarity a_");
    expectPlanned(pairs, "b_", "similarity b_");
}

TEST_F(LatinSquareStudy, StatsByAnyDesignColumnAndSeveralAtOnce) {
    // The number of recordings per group of values, counted from the plan.
    const Table recordings = table({"stats", "results", "--csv"});
    ASSERT_EQ(recordings.rows.size(), 18U);
    const std::vector<std::vector<std::string>> bys = {
        {"--by", "position"}, {"--by", "group"},          {"--by", "participant_age"},
        {"--by", "block"},    {"--by", "group,position"}, {"--by", "participant_age", "--by", "cue"},
    };
    for (const std::vector<std::string>& by : bys) {
        std::vector<std::string> columns;
        for (std::size_t k = 1; k < by.size(); k += 2) {
            std::istringstream list(by[k]);
            for (std::string name; std::getline(list, name, ',');) columns.push_back(name);
        }
        std::map<std::vector<std::string>, int> counted;
        for (const Row& row : recordings.rows) ++counted[valuesOf(row, columns)];
        std::vector<std::string> arguments{"stats", "results"};
        arguments.insert(arguments.end(), by.begin(), by.end());
        const Table groups = table(arguments);
        std::map<std::vector<std::string>, int> found;
        for (const Row& row : groups.rows) found[valuesOf(row, columns)] = std::stoi(row.at("n"));
        EXPECT_EQ(found, counted) << by[1];
        EXPECT_EQ(std::vector<std::string>(groups.header.begin(), groups.header.begin() + columns.size()), columns);
    }
    const std::map<std::vector<std::string>, int> byPosition = {
        {{"1"}, 4}, {{"2"}, 4}, {{"3"}, 4}, {{"4"}, 4}, {{"5"}, 2}};
    const Table positions = table({"stats", "results", "--by", "position"});
    std::map<std::vector<std::string>, int> found;
    for (const Row& row : positions.rows) found[{row.at("position")}] = std::stoi(row.at("n"));
    EXPECT_EQ(found, byPosition);

    const RunResult unknown = tool({"stats", "results", "--by", "position,participant_height"});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_NE(unknown.err.find("--by participant_height: no such column; expected one of"), std::string::npos)
        << unknown.err;
    EXPECT_NE(unknown.err.find("position, block, group, participant_age"), std::string::npos) << unknown.err;
}

TEST_F(LatinSquareStudy, RecordingsOutsideTheResultsTreeHaveWhatTheirSidecarsGive) {
    // A recording alone has empty design columns; with its sidecar but no
    // participant.json beside it, the sidecar's place and group, and no block.
    const std::filesystem::path alone = study_->folder / "alone";
    const std::filesystem::path beside = study_->folder / "beside";
    std::filesystem::create_directories(alone);
    std::filesystem::create_directories(beside);
    const std::filesystem::path p2 = study_->results() / "P2";
    std::filesystem::path recording;
    for (const auto& entry : std::filesystem::directory_iterator(p2)) {
        if (entry.path().extension() == ".TRJ") recording = std::max(recording, entry.path());
    }
    std::filesystem::copy_file(recording, alone / "R.TRJ");
    std::filesystem::copy_file(recording, beside / "R.TRJ");
    std::filesystem::path sidecar = recording;
    std::filesystem::copy_file(sidecar.replace_extension(".json"), beside / "R.json");
    const nlohmann::json kept =
        nlohmann::json::parse(study_->folder.readFile(sidecar.lexically_relative(study_->folder.path())));

    const Table found = table({"stats", "--csv", "--data-set", "sets/ALPHA", "alone/R.TRJ", "beside/R.TRJ",
                               recording.lexically_relative(study_->folder.path()).string()});
    ASSERT_EQ(found.rows.size(), 3U);
    EXPECT_TRUE(endsWithDesignColumns(found.header)) << testing::PrintToString(found.header);
    for (const std::string& column : designColumns) EXPECT_EQ(found.rows[0].at(column), "") << column;
    EXPECT_EQ(found.rows[1].at("position"), std::to_string(kept.at("position").get<int>()));
    EXPECT_EQ(found.rows[1].at("group"), "B");
    EXPECT_EQ(found.rows[1].at("block"), "");
    EXPECT_EQ(found.rows[1].at("participant_age"), "");
    EXPECT_EQ(valuesOf(found.rows[2], designColumns), expected("P2", found.rows[2].at("trial")));
}

// An integer field's answer is a number in participant.json and in the
// tables' JSON, and --by orders it as one; a participant file of an earlier
// runner, which kept it as text, is read as a number beside them.
TEST_F(LatinSquareStudy, AnIntegerAnswerIsANumberAlsoWhereAnEarlierRunnerKeptText) {
    const nlohmann::json kept = nlohmann::json::parse(study_->folder.readFile("results/P1/participant.json"));
    EXPECT_EQ(kept.at("info").at("age"), 31);
    const std::filesystem::path mixed = study_->folder / "mixed";
    std::filesystem::copy(study_->results(), mixed, std::filesystem::copy_options::recursive);
    for (const auto& [participant, age] : std::map<std::string, nlohmann::json>{{"P1", "9"}, {"P2", 10}}) {
        nlohmann::json file =
            nlohmann::json::parse(study_->folder.readFile("mixed/" + participant + "/participant.json"));
        file["info"]["age"] = age;
        study_->folder.writeFile("mixed/" + participant + "/participant.json", file.dump(2));
    }
    const Table groups = table({"stats", "mixed", "--by", "participant_age"});
    std::vector<std::string> ages;
    for (const Row& row : groups.rows) ages.push_back(row.at("participant_age"));
    EXPECT_EQ(ages, (std::vector<std::string>{"9", "10", "31", "57"}));
    const RunResult exported = tool({"export", "mixed", "--format", "json"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::set<nlohmann::json> exportedAges;
    for (const nlohmann::json& row : nlohmann::json::parse(exported.out))
        exportedAges.insert(row.at("participant_age"));
    EXPECT_EQ(exportedAges, (std::set<nlohmann::json>{9, 10, 31, 57}));
    std::filesystem::remove_all(mixed);
}

// Condition variables named as the table's own column, as the design's and
// as what another variable would be renamed to: each gets a column of its
// own, and --by still takes it by its own name.
TEST(DesignColumnNames, AVariableNamedAsAnotherColumnIsRenamedUntilNoneCollides) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt", "vars = { file = \"f1\", var_file = \"v1\", block = \"b1\" }") +
                 trialText("ALPHA", "walk.txt", "vars = { file = \"f2\", var_file = \"v1\", block = \"b1\" }"));
    ASSERT_EQ(s.run({"check", "study.toml", "--display", "headless"}).exitCode, 0);
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto stats = [&](const std::vector<std::string>& more) {
        std::vector<std::string> arguments{"stats", "results"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const RunResult result = testing_support::runProgram(MOSAIC_TOOL_BINARY, s.folder.path(), arguments, {});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return tableOf(result.out);
    };
    const Table rows = stats({"--csv"});
    const std::set<std::string> header(rows.header.begin(), rows.header.end());
    EXPECT_EQ(header.size(), rows.header.size()) << "a column name twice";
    ASSERT_EQ(rows.rows.size(), 2U);
    for (const Row& row : rows.rows) {
        const std::string trial = row.at("trial");
        EXPECT_EQ(row.at("var_var_file"), "f" + trial);
        EXPECT_EQ(row.at("var_file"), "v1");
        EXPECT_EQ(row.at("var_block"), "b1");
        EXPECT_EQ(row.at("block"), "");
        EXPECT_EQ(row.at("position"), trial);
    }
    EXPECT_EQ(stats({"--by", "file"}).rows.size(), 2U);
    EXPECT_EQ(stats({"--by", "var_file"}).rows.size(), 1U);
    EXPECT_EQ(stats({"--by", "block"}).rows.size(), 1U);
    EXPECT_EQ(stats({"--by", "var_block"}).rows.size(), 1U);

    // A participant file that cannot be read leaves no column silently empty.
    s.folder.writeFile("results/P1/participant.json", "{\"participant\": \"P1\"");
    const RunResult broken = testing_support::runProgram(MOSAIC_TOOL_BINARY, s.folder.path(), {"stats", "results"}, {});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("participant.json: not a participant file"), std::string::npos) << broken.err;
}

}  // namespace
