// The keyboard buffer.
#include "emulated_pc/devices/keyboard_buffer.h"

namespace pc {

std::optional<std::uint8_t> KeyboardBuffer::take() {
    if (bytes_.empty()) return std::nullopt;
    const std::uint8_t byte = bytes_.front();
    bytes_.pop_front();
    return byte;
}

}  // namespace pc
