// The order in which a participant meets a study's trials when it is drawn at random.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace presentation {

// Trial numbers 1 to trials, shuffled by seed: the same seed gives the same
// order on every machine and in the browser.
std::vector<int> shuffledOrder(std::size_t trials, std::uint64_t seed);

}  // namespace presentation
