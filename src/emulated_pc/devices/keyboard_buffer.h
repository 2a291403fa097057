// The keyboard buffer that DOS console input reads from.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace pc {

// The bytes that DOS console input delivers, oldest first. Unbounded, unlike
// the BIOS's 15 keys, so that a script's burst of keys is never dropped.
class KeyboardBuffer {
public:
    void push(std::uint8_t byte) { bytes_.push_back(byte); }
    bool empty() const { return bytes_.empty(); }
    std::optional<std::uint8_t> take();

private:
    std::deque<std::uint8_t> bytes_;
};

}  // namespace pc
