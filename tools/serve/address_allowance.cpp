#include "serve/address_allowance.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace serve {
namespace {

// Buckets kept before the full ones are forgotten.
constexpr std::size_t bucketsKept = 4096;

}  // namespace

std::string allowanceKey(const std::string& address) {
    boost::system::error_code error;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(address, error);
    if (error || !parsed.is_v6() || parsed.to_v6().is_v4_mapped()) return address;
    boost::asio::ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

bool AddressAllowance::take(const std::string& address) {
    if (burst_ == 0) return true;
    const std::lock_guard lock(mutex_);
    const UtcMilliseconds now = clock_.now();
    // Looked over at most ten times a window, however many addresses come.
    if (buckets_.size() >= bucketsKept && now - forgotAt_ >= window_ / 10) forgetFull(now);
    const auto [found, added] = buckets_.try_emplace(allowanceKey(address), Bucket{static_cast<double>(burst_), now});
    Bucket& bucket = found->second;
    // A clock set back refills nothing.
    const double refill = static_cast<double>(std::max<UtcMilliseconds>(0, now - bucket.at)) *
                          static_cast<double>(burst_) / static_cast<double>(window_);
    bucket.left = std::min(static_cast<double>(burst_), bucket.left + refill);
    bucket.at = std::max(bucket.at, now);
    if (bucket.left < 1) return false;
    bucket.left -= 1;
    return true;
}

void AddressAllowance::forgetFull(UtcMilliseconds now) {
    forgotAt_ = now;
    std::erase_if(buckets_, [&](const auto& entry) { return now - entry.second.at >= window_; });
}

}  // namespace serve
