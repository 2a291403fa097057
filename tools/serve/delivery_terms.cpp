#include "serve/delivery_terms.h"

namespace serve {

nlohmann::json deliveryTerms(const study::Study& study, const HttpLimits& limits) {
    // The server closes a body that moved less than rateWindowBytes in a
    // rateWindow, so a request that moved nothing for three windows is
    // surely closed at the server's end too.
    constexpr int stallWindows = 3;
    const double windowSeconds = std::chrono::duration<double>(limits.rateWindow).count();
    return {{"stall_seconds", stallWindows * windowSeconds},
            {"slowest_body_bytes_per_second", static_cast<double>(limits.rateWindowBytes) / windowSeconds},
            {"max_result_bytes", study.online.maxResultBytes}};
}

}  // namespace serve
