// Instructions the instruction screen cannot show stop the study before
// anything runs, naming the trial and the line of its text; letters of the
// font beyond ASCII pass.
#include <gtest/gtest.h>

#include "study_harness.h"

namespace study_test {
namespace {

struct TextCase {
    const char* what;
    std::string instructions;  // TOML, in a basic string
    std::string message;       // empty: the study is accepted
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.what; }

class InstructionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(InstructionText, IsRefusedByCheckAndRunWithItsTrialAndLine) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.writeStudy(trialText("ALPHA", "walk.txt") +
                 trialText("ALPHA", "walk.txt", "instructions = \"" + GetParam().instructions + "\""));
    const RunResult check = s.run({"check", "study.toml"});
    if (GetParam().message.empty()) {
        EXPECT_EQ(check.exitCode, 0) << check.err;
        return;
    }
    const RunResult run = s.run({"run", "study.toml", "--participant", "P1"});
    for (const RunResult& result : {check, run}) {
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(s.results()));
    EXPECT_FALSE(std::filesystem::exists(s.sets() / "arg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstructionText,
    ::testing::Values(
        TextCase{"latinLetters", "Das Bild wird vergrößert.\\nÅse, Søren, Æsa, François, Niño, José, à bientôt!", ""},
        TextCase{"dollar", "Look around.\\nYou win 5 $.",
                 "trial 2: the instructions cannot be shown: line 2: the font has no letter U+0024 \"$\""},
        TextCase{"emoji", "one\\ntwo\\nthree 😀",
                 "trial 2: the instructions cannot be shown: line 3: the font has no letter U+1F600 \"😀\""},
        TextCase{"longWord", "Visit https://lab.example.org/mosaic/studies/harbours/about",
                 "trial 2: the instructions cannot be shown: line 1: the word \"https://lab.example....\" is "
                 "longer than a line (53 letters, at most 48)"}));

}  // namespace
}  // namespace study_test
