// The keyboard buffer: BIOS key words in, console bytes out.
#include "emulated_pc/devices/keyboard_buffer.h"

namespace pc {

namespace {

// Queues keys byte by byte in a ring, pairing a 0 with the scan code after it in push and
// splitting the pair again in take.
constexpr std::uint8_t extendedKeyPrefix = 0;

}  // namespace

bool KeyboardBuffer::push(std::uint8_t byte) {
    // Comes before the full check, because the waiting key already holds its place.
    if (scanCodeDue_) {
        newest().scanCode = byte;
        scanCodeDue_ = false;
        return true;
    }
    if (dropScanCode_) {
        dropScanCode_ = false;
        return false;
    }
    if (count_ == capacity) {
        // Otherwise the scan code would later be taken for a character.
        dropScanCode_ = byte == extendedKeyPrefix;
        return false;
    }
    ++count_;
    newest() = KeyWord{byte, std::nullopt};
    scanCodeDue_ = byte == extendedKeyPrefix;
    return true;
}

std::optional<std::uint8_t> KeyboardBuffer::take() {
    if (pendingScanCode_) {
        const std::uint8_t scanCode = *pendingScanCode_;
        pendingScanCode_.reset();
        return scanCode;
    }
    // An extended key still waiting for its scan code does not count.
    if (completeKeys() == 0) return std::nullopt;
    const KeyWord key = words_[first_];
    first_ = (first_ + 1) % words_.size();
    --count_;
    pendingScanCode_ = key.scanCode;
    return key.character;
}

void KeyboardBuffer::replaceTypeAhead(std::uint8_t byte) {
    first_ = 0;
    count_ = 0;
    scanCodeDue_ = false;
    dropScanCode_ = false;
    push(byte);
}

}  // namespace pc
