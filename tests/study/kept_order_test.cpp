// A participant's kept order.json whose numbers are no trial numbers or seed
// as the runner writes them: refused with the file and the value, before any
// trial runs, instead of converted into numbers that look right.
#include <gtest/gtest.h>

#include "study_harness.h"

using namespace study_test;

TEST(KeptOrder, NumbersThatAreNoTrialNumbersOrSeedAreRefused) {
    struct Case {
        std::string kept;
        std::string why;
    };
    const Case cases[] = {
        // Wrapped into 32 bits it would be trial 1.
        {R"({"seed": null, "order": [4294967297, 2, 3]})", R"("order" holds 4294967297, no trial number)"},
        {R"({"seed": null, "order": [3.7e21, 2, 1]})", R"("order" holds 3.7e+21, no trial number)"},
        {R"({"seed": null, "order": [1.0, 2, 3]})", R"("order" holds 1.0, no trial number)"},
        {R"({"seed": -1, "order": [1, 2, 3]})", R"("seed" is -1, no seed)"},
        {R"({"seed": 7.5, "order": [1, 2, 3]})", R"("seed" is 7.5, no seed)"},
        {R"({"seed": null, "group_arrival": -1, "order": [1, 2, 3]})",
         R"("group_arrival" is -1, no number of arrival)"},
        // The name an order.json had for it before "group_arrival" is read as well.
        {R"({"seed": null, "arrival": 2.5, "order": [1, 2, 3]})", R"("arrival" is 2.5, no number of arrival)"},
        {R"({"seed": null, "arrival": 1, "group_arrival": 1, "order": [1, 2, 3]})",
         R"(it holds both "group_arrival" and "arrival")"},
    };
    for (const Case& c : cases) {
        StudyFolder s;
        s.addDataSet("ALPHA");
        s.writeScript("walk.txt", recordAndEnd);
        s.writeStudy(trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt"));
        s.folder.makeDirectory("results/P01");
        s.folder.writeFile("results/P01/order.json", c.kept);
        const RunResult run = s.run({"run", "study.toml", "--participant", "P01"});
        EXPECT_EQ(run.exitCode, 1) << c.kept << ": " << run.err;
        EXPECT_NE(run.err.find("order.json: not an order this runner wrote (" + c.why + ")\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(s.folder.readFile("results/P01/order.json"), c.kept);
        EXPECT_TRUE(s.sidecars("P01").empty()) << c.kept;
    }
}

// order.json named the arrival within the group "arrival" before it took
// participant.json's name "group_arrival"; such a file is followed as it is.
TEST(KeptOrder, AnOrderWithTheEarlierNameOfTheArrivalIsFollowed) {
    StudyFolder s;
    s.addDataSet("ALPHA");
    s.writeScript("walk.txt", recordAndEnd);
    s.folder.writeFile("study.toml", "data = \"sets\"\norder = \"latin-square\"\ninstructions = \"Go.\"\n" +
                                         trialText("ALPHA", "walk.txt") + trialText("ALPHA", "walk.txt") +
                                         trialText("ALPHA", "walk.txt"));
    s.folder.makeDirectory("results/P01");
    const std::string kept = R"({"seed": null, "arrival": 1, "group": null, "order": [2, 3, 1]})";
    s.folder.writeFile("results/P01/order.json", kept);
    const RunResult run = s.run({"run", "study.toml", "--participant", "P01"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<int> trials;
    for (const nlohmann::json& sidecar : s.sidecars("P01")) trials.push_back(sidecar["trial"]);
    EXPECT_EQ(trials, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(s.folder.readFile("results/P01/order.json"), kept);
}
