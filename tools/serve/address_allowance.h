// How many sessions one client may open: each address (an IPv6 one by its
// /64, which one subscriber is given whole) has a bucket of `burst` that
// fills again evenly over `window`, so that a lab whose participants share
// one address gets in while a script that makes sessions in a loop is
// held to the same pace.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "serve/server_clock.h"

namespace serve {

class AddressAllowance {
public:
    // burst 0: no limit.
    AddressAllowance(const ServerClock& clock, std::size_t burst, UtcMilliseconds window)
        : clock_(clock), burst_(burst), window_(window) {}
    // Takes one from the address's bucket; false when it is empty.
    bool take(const std::string& address);

private:
    struct Bucket {
        double left = 0;
        UtcMilliseconds at = 0;
    };
    void forgetFull(UtcMilliseconds now);

    const ServerClock& clock_;
    std::size_t burst_;
    UtcMilliseconds window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    UtcMilliseconds forgotAt_ = 0;
};

// The key an address is counted under: an IPv6 address's first 64 bits, any
// other address as given.
std::string allowanceKey(const std::string& address);

}  // namespace serve
