// check and run list every mistake of a study in one go, each with its file
// and line (and column where the file has one): the study file's keys, each
// trial, each participant field, each row of the conditions table, and the
// data sets the trials name; past 20 they count the rest.
#include <gtest/gtest.h>

#include "study_harness.h"

namespace study_test {
namespace {

struct Mistakes {
    const char* what;
    std::string study;
    std::string conditions;          // conditions.csv beside it, when not empty
    std::vector<std::string> lines;  // standard error, without "mosaic-study: "
};

void PrintTo(const Mistakes& c, std::ostream* out) { *out << c.what; }

class AllMistakes : public ::testing::TestWithParam<Mistakes> {};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_P(AllMistakes, AreListedByCheckAndRunInOneGo) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", GetParam().study);
    if (!GetParam().conditions.empty()) s.folder.writeFile("conditions.csv", GetParam().conditions);
    std::vector<std::string> expected;
    for (const std::string& line : GetParam().lines) expected.push_back("mosaic-study: " + line);
    const RunResult check = s.run({"check", "study.toml"});
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    for (const RunResult& result : {check, run}) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(linesOf(result.err), expected);
    }
    EXPECT_FALSE(std::filesystem::exists(s.results()));
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

const std::string walk = "script = \"walk.txt\"\n";
const std::string notAName = " is no variable name: up to 64 letters, digits and _, not beginning with a digit";
const std::string lacking =
    " (the font has A-Z, digits, accented letters, punctuation, typographic quotes and dashes, « » ‹ › … • × ° € ¡ ¿)";

std::string manyUnknownKeys(int count) {
    std::string keys;
    for (int k = 1; k <= count; ++k) keys += "key" + std::to_string(k) + " = 1\n";
    return keys;
}

std::vector<std::string> unknownKeyLines(int from, int to) {
    std::vector<std::string> lines;
    for (int k = from; k <= to; ++k) {
        lines.push_back("study.toml:" + std::to_string(k + 1) + ":1: unknown key \"key" + std::to_string(k) +
                        "\" in the study");
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllMistakes,
    ::testing::Values(
        Mistakes{"keysTrialsAndDataSets",
                 "data = \"sets\"\norder = \"latn-square\"\ncolour = \"blue\"\n"
                 "[[trial]]\ndata_set = \"ALPHA\"\n" +
                     walk +
                     "mode = \"watch\"\nreplay = \"path.trj\"\n"
                     "[[trial]]\ndata_set = \"ALPHA\"\n" +
                     walk +
                     "viewport = { width = 400, height = 0 }\n"
                     "[[trial]]\n" +
                     walk +
                     "time_limit_seconds = -1\n"
                     "[[trial]]\ndata_set = \"OMEGA\"\n" +
                     walk,
                 "",
                 {"study.toml:2:9: \"order\" is \"fixed\", \"random\" or \"latin-square\", not \"latn-square\"",
                  "study.toml:3:1: unknown key \"colour\" in the study",
                  "study.toml:7:8: \"mode\" is \"explore\" or \"replay\", not \"watch\"",
                  "study.toml:12:22: \"width\" must lie between 1 and 320, not 400",
                  "study.toml:12:36: \"height\" must lie between 1 and 200, not 0",
                  "study.toml:13:1: trial 3 needs \"data_set\"",
                  "study.toml:15:22: \"time_limit_seconds\" must be a number of seconds above 0",
                  "study.toml:16: trial 4: data set \"OMEGA\": there is no data set of that name in sets"}},
        Mistakes{"lettersTheFontLacks",
                 "data = \"sets\"\ninstructions = \"„Los“ – 5 $ or 5 €\\nthen ~ and {}\\n‘fine’ … «oui» — ¿sí?\"\n"
                 "[[trial]]\ndata_set = \"ALPHA\"\n" +
                     walk +
                     "instructions = \"smile 😀\"\n"
                     "[[trial]]\ndata_set = \"ALPHA\"\n" +
                     walk,
                 "",
                 {"study.toml:2:16: the study's instructions cannot be shown: line 1: the font has no letter U+0024 "
                  "\"$\"" +
                      lacking,
                  "study.toml:2:16: the study's instructions cannot be shown: line 2: the font has no letters U+007E "
                  "\"~\", U+007B \"{\", U+007D \"}\"" +
                      lacking,
                  "study.toml:6:16: trial 1: the instructions cannot be shown: line 1: the font has no letter U+1F600 "
                  "\"😀\"" +
                      lacking}},
        Mistakes{"conditionRows",
                 "data = \"sets\"\nconditions = \"conditions.csv\"\n"
                 "[[trial]]\ndata_set = \"ALPHA\"\n" +
                     walk + "[[trial]]\ndata_set = \"ALPHA\"\n" + walk + "[[trial]]\ndata_set = \"ALPHA\"\n" + walk,
                 "trial,speed,2fast\n1,slow,x\n9,fast,y\n1,fast,z\n2,fast\n",
                 {"study.toml:2:14: conditions.csv:1: \"2fast\"" + notAName,
                  "study.toml:2:14: conditions.csv:3: \"9\" is no trial of the study (1 to 3)",
                  "study.toml:2:14: conditions.csv:4: a second row for trial 1",
                  "study.toml:2:14: conditions.csv:5: the row has 2 fields under 3 column names",
                  "study.toml:2:14: conditions.csv:5: no rows for trials 2, 3"}},
        Mistakes{"bothSeparators",
                 "data = \"sets\"\nconditions = \"conditions.csv\"\n[[trial]]\ndata_set = \"ALPHA\"\n" + walk,
                 "speed;size,cue\n1;2,3\n",
                 {"study.toml:2:14: conditions.csv:1: the first line has commas and semicolons between its names; "
                  "separate the fields by commas (or all of them by semicolons, as a spreadsheet may save them)"}},
        Mistakes{"participantFields",
                 "data = \"sets\"\n[[participant.field]]\nname = \"age\"\ntype = \"number\"\nmin = 1\n"
                 "[[participant.field]]\nname = \"first language\"\nask = \"Which?\"\n"
                 "[[trial]]\ndata_set = \"ALPHA\"\n" +
                     walk,
                 "",
                 {"study.toml:4:8: \"type\" is \"text\", \"integer\" or \"choice\", not \"number\"",
                  "study.toml:7:8: \"first language\"" + notAName,
                  "study.toml:8:1: unknown key \"ask\" in a participant field"}},
        Mistakes{"designLeftForLater",
                 "data = \"sets\"\n[[trial]]\ndata_set = \"ALPHA\"\n" + walk + "position = \"first\"\nspeed = 2\n" +
                     "[[trial]]\ndata_set = \"ALPHA\"\n" + walk + "position = \"first\"\n",
                 "",
                 {"study.toml:6:1: unknown key \"speed\" in trial 1",
                  "study.toml: the places, blocks and groups across trials are checked once the trials have no "
                  "mistakes"}},
        Mistakes{"syntaxStopsTheReading",
                 "data = \"sets\"\norder = \n[[trial]]\ndata_set = \"ALPHA\"\ncolour = 1\n",
                 "",
                 {"study.toml:2:9: Error while parsing key-value pair: expected value, saw '\\n' (the file is read no "
                  "further than this mistake of its "
                  "syntax)"}}));

TEST(AllMistakes, PastTwentyTheRestAreCounted) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", "data = \"sets\"\n" + manyUnknownKeys(25) + trialText("ALPHA", "walk.txt"));
    const RunResult check = s.run({"check", "study.toml"});
    std::vector<std::string> expected;
    for (const std::string& line : unknownKeyLines(1, 20)) expected.push_back("mosaic-study: " + line);
    expected.emplace_back("mosaic-study: … and 5 more");
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(linesOf(check.err), expected);
}

}  // namespace
}  // namespace study_test
