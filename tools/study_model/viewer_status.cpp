#include "study_model/viewer_status.h"

namespace study {

std::optional<int> viewerStatus(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != statusFileBytes) {
        return std::nullopt;
    }
    const auto value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    return static_cast<std::int16_t>(value);
}

}  // namespace study
