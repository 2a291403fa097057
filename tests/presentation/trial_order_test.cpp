// The order of trials that a seed gives, as mosaic-study has always drawn it:
// a participant's order.json and the page must agree on every machine.
#include "presentation/trial_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

struct KeptOrder {
    std::size_t trials;
    std::uint64_t seed;
    std::vector<int> order;
};

TEST(TrialOrder, SeedsGiveTheOrdersThatRunnersBeforeKept) {
    // Taken from order.json files that mosaic-study wrote before the order moved here.
    const KeptOrder kept[] = {
        {1, 18446744073709551615u, {1}},
        {2, 0, {2, 1}},
        {5, 0, {3, 1, 2, 4, 5}},
        {5, 1, {2, 5, 1, 3, 4}},
        {5, 4294967296u, {3, 4, 2, 1, 5}},
        {5, 18446744073709551615u, {2, 4, 3, 5, 1}},
        {7, 0, {5, 1, 2, 3, 7, 6, 4}},
        {7, 1, {4, 2, 5, 7, 6, 1, 3}},
        {7, 4294967296u, {3, 6, 4, 1, 2, 5, 7}},
        {7, 18446744073709551615u, {1, 4, 2, 5, 7, 3, 6}},
    };
    for (const KeptOrder& k : kept) {
        EXPECT_EQ(presentation::shuffledOrder(k.trials, k.seed), k.order) << k.trials << " trials, seed " << k.seed;
    }
}

TEST(TrialOrder, EveryTrialComesExactlyOnce) {
    for (const std::size_t trials : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
        std::vector<int> order = presentation::shuffledOrder(trials, 12345);
        std::sort(order.begin(), order.end());
        std::vector<int> numbers(trials);
        std::iota(numbers.begin(), numbers.end(), 1);
        EXPECT_EQ(order, numbers) << trials << " trials";
    }
}

}  // namespace
