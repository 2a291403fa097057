#include "presentation/trial_order.h"

#include <numeric>
#include <random>
#include <utility>

namespace presentation {
namespace {

// A uniform draw below bound from the engine's raw output, which is the same
// bit for bit in every library, unlike the standard's distributions.
std::uint64_t drawBelow(std::mt19937_64& engine, std::uint64_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t value = engine();
    while (value >= limit) {
        value = engine();
    }
    return value % bound;
}

}  // namespace

std::vector<int> shuffledOrder(std::size_t trials, std::uint64_t seed) {
    std::vector<int> order(trials);
    std::iota(order.begin(), order.end(), 1);
    std::mt19937_64 engine(seed);
    for (std::size_t i = trials; i > 1; --i) {
        std::swap(order[i - 1], order[drawBelow(engine, i)]);
    }
    return order;
}

}  // namespace presentation
