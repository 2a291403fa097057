#include "serve/byte_ranges.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace serve {
namespace {

std::optional<std::size_t> number(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

RangeChoice part(std::size_t first, std::size_t last) { return {RangeChoice::Answer::part, first, last - first + 1}; }

}  // namespace

RangeChoice chooseRange(std::string_view rangeHeader, std::size_t fileSize) {
    constexpr std::string_view unit = "bytes=";
    if (!rangeHeader.starts_with(unit)) return {};
    const std::string_view byteRange = rangeHeader.substr(unit.size());
    if (byteRange.find(',') != std::string_view::npos) return {};
    const RangeChoice refused{RangeChoice::Answer::unsatisfiable};
    const std::size_t dash = byteRange.find('-');
    if (dash == std::string_view::npos) return refused;
    const std::optional<std::size_t> first = number(byteRange.substr(0, dash));
    const std::optional<std::size_t> last = number(byteRange.substr(dash + 1));
    if (!first) {
        // "-N": the last N bytes.
        if (dash != 0 || !last || *last == 0 || fileSize == 0) return refused;
        return part(fileSize - std::min(*last, fileSize), fileSize - 1);
    }
    if (*first >= fileSize) return refused;
    if (dash + 1 == byteRange.size()) return part(*first, fileSize - 1);
    if (!last || *last < *first) return refused;
    return part(*first, std::min(*last, fileSize - 1));
}

}  // namespace serve
