// The start-up probe that decides whether zooming in is offered.
#include "interact/speed_probe.h"

#include "base/real_arithmetic.h"
#include "platform/pc_services.h"

namespace {
constexpr double probeMultiplier = 1.23456;
constexpr std::uint16_t probePasses = 1310;
}  // namespace

std::int16_t probeFloatSpeed() {
    // Every product is stored; volatile keeps the optimiser from dropping the
    // stores or the arithmetic that feeds them.
    volatile float product = 0.0f;
    const std::int32_t start = pcReadTicks();
    for (std::uint16_t i = 0; i < probePasses; ++i) {
        product = static_cast<float>(static_cast<ExtendedReal>(static_cast<std::int32_t>(i)) * probeMultiplier);
    }
    const std::int32_t end = pcReadTicks();
    (void)product;
    const std::int32_t elapsed =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(start));
    return elapsed <= 1 ? 1 : 0;
}
