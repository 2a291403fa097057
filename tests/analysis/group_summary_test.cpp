// The figures of a group: sums, means and sample standard deviations that
// are known by hand.
#include "analysis/group_summary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GroupSummary, GivesSumMeanAndSampleStandardDeviationOfEachMeasure) {
    const struct {
        const char* name;
        std::vector<double> values;
        double sum;
        double mean;
        std::optional<double> deviation;
    } cases[] = {
        // Squares about the mean 5: 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16 = 32, over 7.
        {"eight values", {2, 4, 4, 4, 5, 5, 7, 9}, 40, 5, std::sqrt(32.0 / 7.0)},
        {"two values", {10, 40}, 50, 25, 15 * std::sqrt(2.0)},
        {"one value has none", {3}, 3, 3, std::nullopt},
        {"equal values", {0.5, 0.5, 0.5}, 1.5, 0.5, 0.0},
        // Summing squares first would lose the 1 and 3 below 1e9.
        {"large values close together", {1e9 + 1, 1e9 + 3}, 2e9 + 4, 1e9 + 2, std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> rows;
        for (const double value : c.values) rows.push_back({value, -value});
        const auto summaries = analysis::summarise(rows);
        ASSERT_EQ(summaries.size(), 2u);
        EXPECT_DOUBLE_EQ(summaries[0].sum, c.sum);
        EXPECT_DOUBLE_EQ(summaries[0].mean.value(), c.mean);
        EXPECT_DOUBLE_EQ(summaries[1].sum, -c.sum);
        EXPECT_DOUBLE_EQ(summaries[1].mean.value(), -c.mean);
        ASSERT_EQ(summaries[0].standardDeviation.has_value(), c.deviation.has_value());
        if (c.deviation) {
            EXPECT_NEAR(*summaries[0].standardDeviation, *c.deviation, 1e-9);
            EXPECT_NEAR(*summaries[1].standardDeviation, *c.deviation, 1e-9);
        }
    }
    EXPECT_TRUE(analysis::summarise({}).empty());
}

TEST(GroupSummary, LeavesOutTheValuesARecordingDoesNotHave) {
    const double none = std::nan("");
    const auto summaries = analysis::summarise({{2, none}, {none, none}, {6, none}});
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].count, 2u);
    EXPECT_DOUBLE_EQ(summaries[0].mean.value(), 4);
    EXPECT_NEAR(summaries[0].standardDeviation.value(), 2 * std::sqrt(2.0), 1e-12);
    EXPECT_EQ(summaries[1].count, 0u);
    EXPECT_FALSE(summaries[1].mean.has_value());
    EXPECT_FALSE(summaries[1].standardDeviation.has_value());
}

TEST(GroupSummary, TakesEachParticipantsMeanFirstThenSummarisesAcrossParticipants) {
    const double none = std::nan("");
    // Participant means of the first measure: 2, 6 and 10 (mean 6, SD 4,
    // SE 4 / sqrt 3), though the recordings' own mean is 56 / 7 = 8. The
    // second measure: only the first two participants have a value, 1 and 5.
    const auto summaries = analysis::summariseParticipants({
        {{1, 1}, {3, none}},
        {{6, 5}},
        {{8, none}, {10, none}, {12, none}, {10, none}},
    });
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].count, 3u);
    EXPECT_DOUBLE_EQ(summaries[0].mean.value(), 6);
    EXPECT_NEAR(summaries[0].standardDeviation.value(), 4, 1e-12);
    EXPECT_NEAR(analysis::standardError(summaries[0]).value(), 4 / std::sqrt(3.0), 1e-12);
    EXPECT_EQ(summaries[1].count, 2u);
    EXPECT_DOUBLE_EQ(summaries[1].mean.value(), 3);
    EXPECT_NEAR(analysis::standardError(summaries[1]).value(), 2 * std::sqrt(2.0) / std::sqrt(2.0), 1e-12);
    // One participant: a mean, no SD and so no SE.
    const auto single = analysis::summariseParticipants({{{4}, {6}}});
    EXPECT_DOUBLE_EQ(single[0].mean.value(), 5);
    EXPECT_FALSE(analysis::standardError(single[0]).has_value());
}

}  // namespace
