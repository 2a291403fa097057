// The order each participant meets the trials in: balanced Latin squares,
// blocks, pinned places and groups, drawn from the study alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "design_fixture.h"
#include "presentation/trial_order.h"
#include "study_model/trial_plan.h"

using namespace design_test;
using study::PlanDraw;
using study::planOrder;

namespace {

// Rows of a square as participants 0 to rows - 1 meet them.
std::vector<std::vector<int>> squareRows(const study::Study& study, int rows) {
    std::vector<std::vector<int>> orders;
    orders.reserve(static_cast<std::size_t>(rows));
    // The seed stays 0 and only the arrival changes, because a Latin square picks its row by
    // arrival.
    for (int arrival = 0; arrival < rows; ++arrival) orders.push_back(planOrder(study, PlanDraw{0, arrival, {}}));
    return orders;
}

// Each trial equally often in each place, and each ordered pair of
// neighbours equally often, over the rows given.
void expectBalanced(const std::vector<std::vector<int>>& orders, int n) {
    // The number of rows must be a multiple of n, because the expected counts below are the whole
    // number rows / n.
    const int rows = static_cast<int>(orders.size());
    // Keys are trial and place here, and earlier trial and later trial in the next map. In both
    // maps trials count from 1, while places count from 0.
    std::map<std::pair<int, int>, int> atPlace;
    std::map<std::pair<int, int>, int> neighbours;
    for (const std::vector<int>& order : orders) {
        // Guards the indexing below. A failed assertion leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
        for (int place = 0; place < n; ++place) {
            ++atPlace[{order[static_cast<std::size_t>(place)], place}];
            // The first place has no trial before it, so n places give n - 1 pairs.
            if (place > 0)
                ++neighbours[{order[static_cast<std::size_t>(place - 1)], order[static_cast<std::size_t>(place)]}];
        }
    }
    for (int trial = 1; trial <= n; ++trial) {
        for (int place = 0; place < n; ++place) {
            // Looking up a key that was never counted yields 0, so a trial missing from a place
            // fails the comparison instead of being passed over. The extra parentheses keep the
            // comma in the key from splitting the macro's arguments.
            EXPECT_EQ((atPlace[{trial, place}]), rows / n) << "trial " << trial << " at place " << place + 1;
        }
        // The same count fits the pairs: 4 rows of 4 trials hold 4 x 3 = 12 pairs, and there are
        // 12 ordered pairs, so each comes 4 / 4 = 1 time.
        for (int next = 1; next <= n; ++next) {
            if (next == trial) continue;
            EXPECT_EQ((neighbours[{trial, next}]), rows / n) << "trial " << next << " after trial " << trial;
        }
    }
}

TEST(LatinSquare, FourTrialsAreBalancedOverEachFourParticipants) {
    StudyText s;
    const study::Study study = s.read("order = \"latin-square\"\n" + trialsText("ABCD"));
    const std::vector<std::vector<int>> orders = squareRows(study, 8);
    // The second row is the first with every trial moved on by one and 4 wrapping to 1: 1 2 4 3
    // becomes 2 3 1 4.
    EXPECT_EQ(orders[0], (std::vector<int>{1, 2, 4, 3}));
    EXPECT_EQ(orders[1], (std::vector<int>{2, 3, 1, 4}));
    // The two groups of four are checked separately, because eight rows could balance as a whole
    // while neither half does.
    expectBalanced({orders.begin(), orders.begin() + 4}, 4);
    expectBalanced({orders.begin() + 4, orders.end()}, 4);
    // The fifth participant starts the square again.
    EXPECT_EQ(orders[4], orders[0]);
}

TEST(LatinSquare, OddCountsAreBalancedOverTwiceAsManyParticipants) {
    for (const std::string& dataSets : {std::string("ABC"), std::string("ABCDE")}) {
        StudyText s;
        const study::Study study = s.read("order = \"latin-square\"\n" + trialsText(dataSets));
        const int n = static_cast<int>(dataSets.size());
        SCOPED_TRACE(std::to_string(n) + " trials");
        // With an odd count, n rows are not enough. The rows 1 2 3, 2 3 1 and 3 1 2 hold the pairs
        // 1-2, 2-3 and 3-1 twice each and never 2-1, 3-2 or 1-3. Reversed rows supply those, so 6
        // rows give every ordered pair 6 / 3 = 2 times.
        expectBalanced(squareRows(study, 2 * n), n);
        // The second n rows are the first n reversed.
        const std::vector<std::vector<int>> orders = squareRows(study, 2 * n);
        EXPECT_EQ(orders[static_cast<std::size_t>(n)], std::vector<int>(orders[0].rbegin(), orders[0].rend()));
    }
}

TEST(PlanOrder, PlainRandomStudiesKeepTheShuffleTheyAlwaysHad) {
    StudyText s;
    const study::Study study = s.read("order = \"random\"\n" + trialsText("ABCDE"));
    // A literal order, because the comparison with shuffledOrder below would still hold if the
    // shuffle itself changed. Altering it would give participants with known seeds another order.
    EXPECT_EQ(planOrder(study, PlanDraw{1, 0, {}}), (std::vector<int>{2, 5, 1, 3, 4}));
    // The last seed is the largest 64-bit value. The arrival is 3 here and must not influence a
    // purely random order.
    for (const std::uint64_t seed : {0ull, 7ull, 18446744073709551615ull}) {
        EXPECT_EQ(planOrder(study, PlanDraw{seed, 3, {}}), presentation::shuffledOrder(5, seed)) << seed;
    }
}

TEST(PlanOrder, BlocksAndPinnedPlaces) {
    struct Case {
        const char* name;
        std::string study;
        // Seed, arrival and group, in this order; left empty it means seed 0, arrival 0 and no
        // group.
        PlanDraw draw;
        std::vector<int> order;
    };
    // Pins are taken out first and the rest is ordered around them. In the practice case the free
    // trials are 2, 3 and 4; arrival 1 takes the row 2 3 1 of a square of three, which gives 3 4 2
    // between the pinned 1 and 5. With two blocks the same row is used inside both: 2 3 1, then 5
    // 6 4. Block y comes before x where trial 1 is in y: the order of first appearance counts, not
    // the alphabet.
    const Case cases[] = {
        {"fixed order keeps the file's", trialsText("ABC"), {}, {1, 2, 3}},
        {"practice first, replay last",
         "order = \"latin-square\"\n" +
             trialsText("PABCR", {"position = \"first\"", "", "", "", "position = \"last\""}),
         {0, 1, {}},
         {1, 3, 4, 2, 5}},
        {"a place by number", trialsText("ABCD", {"", "", "", "position = 1"}), {}, {4, 1, 2, 3}},
        {"blocks in the order of their first trial",
         trialsText("ABCD", {"block = \"y\"", "block = \"x\"", "block = \"y\"", "block = \"x\""}),
         {},
         {1, 3, 2, 4}},
        {"a Latin square within each block",
         "order = \"latin-square\"\n" + trialsText("ABCDEF", {"block = \"x\"", "block = \"x\"", "block = \"x\"",
                                                              "block = \"y\"", "block = \"y\"", "block = \"y\""}),
         {0, 1, {}},
         {2, 3, 1, 5, 6, 4}},
        {"pinned trials stay out of the blocks",
         trialsText("PABCD",
                    {"position = \"first\"", "block = \"y\"", "block = \"x\"", "block = \"y\"", "block = \"x\""}),
         {},
         {1, 2, 4, 3, 5}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so no study file is left over from the one before.
        StudyText s;
        EXPECT_EQ(planOrder(s.read(c.study), c.draw), c.order) << c.name;
    }
}

TEST(PlanOrder, RandomOrdersKeepBlocksWholeAndPinsInPlace) {
    StudyText s;
    // Trial 1 is pinned first and trial 8 last; trials 2 to 4 form block x and trials 5 to 7 block
    // y.
    const study::Study study =
        s.read("order = \"random\"\nblock_order = \"random\"\n" +
               trialsText("PABCDEFR", {"position = \"first\"", "block = \"x\"", "block = \"x\"", "block = \"x\"",
                                       "block = \"y\"", "block = \"y\"", "block = \"y\"", "position = \"last\""}));
    std::set<std::vector<int>> seen;
    std::set<int> firstBlockStarts;
    // The free trials allow 2 block orders x 6 x 6 orders within the blocks, 72 in all. Forty
    // seeds should therefore show both block orders and well over 20 different orders.
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        const std::vector<int> order = planOrder(study, PlanDraw{seed, 0, {}});
        ASSERT_EQ(order.size(), 8u);
        EXPECT_EQ(order.front(), 1);
        EXPECT_EQ(order.back(), 8);
        // Places 2 to 4 as a set, so the order inside the block does not matter. If they equal one
        // block, no trial of the other has slipped in.
        const std::set<int> firstHalf(order.begin() + 1, order.begin() + 4);
        const std::set<int> x{2, 3, 4};
        const std::set<int> y{5, 6, 7};
        EXPECT_TRUE(firstHalf == x || firstHalf == y) << "seed " << seed;
        firstBlockStarts.insert(firstHalf == x ? 0 : 1);
        seen.insert(order);
        // Another arrival with the same seed must change nothing: a random order is drawn from the
        // seed alone.
        EXPECT_EQ(planOrder(study, PlanDraw{seed, 5, {}}), order) << "the same seed, the same order";
    }
    EXPECT_EQ(firstBlockStarts.size(), 2u) << "both block orders are drawn";
    EXPECT_GT(seen.size(), 20u);
}

TEST(PlanOrder, GroupsSeeTheirOwnTrialsAndTheSharedOnes) {
    StudyText s;
    // Trial 1 names no group and is therefore shared, while trials 2 and 3 belong to one group
    // each.
    const study::Study study =
        s.read("groups = [\"A\", \"B\"]\n" + trialsText("SAB", {"", "group = \"A\"", "group = \"B\""}));
    EXPECT_EQ(planOrder(study, PlanDraw{0, 0, "A"}), (std::vector<int>{1, 2}));
    EXPECT_EQ(planOrder(study, PlanDraw{0, 0, "B"}), (std::vector<int>{1, 3}));
    // A study with groups cannot be planned for an unknown group, nor for none, as in the next
    // line; both throw instead of falling back to the shared trials.
    EXPECT_THROW(planOrder(study, PlanDraw{0, 0, "C"}), study::StudyError);
    EXPECT_THROW(planOrder(study, PlanDraw{}), study::StudyError);
}

TEST(AssignGroup, RotationByArrivalAndGivenGroups) {
    StudyText s;
    // One trial without a group is enough, because all three groups share it and none is left
    // without trials.
    const study::Study rotation = s.read("groups = [\"A\", \"B\", \"C\"]\n" + trialsText("A"));
    std::string rotated;
    // Groups go round in the order the study lists them: arrival 6 is 6 mod 3 = 0 and gets A
    // again.
    for (int arrival = 0; arrival < 7; ++arrival) rotated += *study::assignGroup(rotation, arrival, std::nullopt);
    EXPECT_EQ(rotated, "ABCABCA");
    // With rotation a group named from outside is refused, even one the study has.
    EXPECT_THROW(study::assignGroup(rotation, 0, "A"), study::StudyError);

    const study::Study given = s.read("groups = [\"A\", \"B\"]\ngroup_assignment = \"given\"\n" + trialsText("A"));
    EXPECT_EQ(study::assignGroup(given, 5, "B"), "B");
    // With given groups a missing name is an error, not a reason to rotate, and names are compared
    // with their case, so "b" is not "B".
    for (const std::optional<std::string>& wrong : {std::optional<std::string>(), std::optional<std::string>("b")}) {
        EXPECT_THROW(study::assignGroup(given, 0, wrong), study::StudyError) << wrong.value_or("none");
    }

    const study::Study none = s.read(trialsText("A"));
    // Without groups the result is empty and no error, but naming a group is still refused.
    EXPECT_EQ(study::assignGroup(none, 3, std::nullopt), std::nullopt);
    EXPECT_THROW(study::assignGroup(none, 0, "A"), study::StudyError);
}

TEST(NextArrival, TheLowestNumberNoParticipantPresentHolds) {
    const std::vector<std::pair<std::vector<int>, int>> cases = {
        {{}, 0},           {{0, 1, 2}, 3}, {{0, 2, 3}, 1},  // the removed second participant's number goes to the next
        {{3, 1, 0}, 2},                                     // in any order
        {{1, 2}, 0},                                        // the first removed
        {{0, 0, 1}, 2},                                     // numbers shared before are passed over
        {{0, 5, 2, 1}, 3},                                  // the lowest of several gaps first
    };
    for (const auto& [present, next] : cases) {
        EXPECT_EQ(study::nextArrival(present), next) << ::testing::PrintToString(present);
    }
    // Filling every gap leaves 0 to n - 1: each row of a square of n rows once.
    std::vector<int> present = {0, 3, 4, 7};
    for (int k = 0; k < 4; ++k) present.push_back(study::nextArrival(present));
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
