// The BIOS keyboard buffer that DOS console input reads from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pc {

// Up to 15 keys, as the BIOS's 16-word ring holds them, oldest first; a key
// that finds the buffer full is dropped, as the BIOS drops it. A key is one
// BIOS word: a character, or 0 and a scan code for an extended key. Keys
// arrive and leave as the bytes console input delivers: the 0 that starts an
// extended key and the scan code handed in after it are one key, read back as
// 0 and then the scan code. As in the BIOS, a key is there whole or not at
// all: an extended key can be read once its scan code has arrived, so that a
// program that reads the 0 always finds the scan code after it.
class KeyboardBuffer {
public:
    static constexpr std::size_t capacity = 15;

    // False when the byte's key was dropped because the buffer was full.
    bool push(std::uint8_t byte);
    bool empty() const { return completeKeys() == 0 && !pendingScanCode_; }
    std::optional<std::uint8_t> take();
    // Drops every key not yet begun and puts this one first, as DOS empties
    // the type-ahead when it meets Ctrl+C. The scan code of an extended key
    // whose 0 was read already stays, so that the two bytes stay together.
    void replaceTypeAhead(std::uint8_t byte);

private:
    struct KeyWord {
        std::uint8_t character = 0;
        std::optional<std::uint8_t> scanCode;  // extended keys, once it arrived
    };

    KeyWord& newest() { return words_[(first_ + count_ - 1) % words_.size()]; }
    std::size_t completeKeys() const { return scanCodeDue_ ? count_ - 1 : count_; }

    std::array<KeyWord, capacity> words_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // The newest key is an extended key waiting for its scan code.
    bool scanCodeDue_ = false;
    // The newest extended key was dropped: its scan code goes with it.
    bool dropScanCode_ = false;
    // The scan code of an extended key whose 0 has been read.
    std::optional<std::uint8_t> pendingScanCode_;
};

}  // namespace pc
