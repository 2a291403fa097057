#include "serve/store/random_draws.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <string_view>

namespace serve {
namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

void appendHex(std::string& text, std::uint8_t byte) {
    text += hexDigits[byte >> 4];
    text += hexDigits[byte & 0x0f];
}

}  // namespace

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    return bytes;
}

std::string randomHex(std::size_t byteCount) {
    std::string text;
    for (const std::uint8_t byte : randomBytes(byteCount)) appendHex(text, byte);
    return text;
}

std::string randomBase32(std::size_t length) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    for (const std::uint8_t byte : randomBytes(length)) {
        text += alphabet[byte & 31];  // 256 is a multiple of 32: every letter as likely
    }
    return text;
}

std::string randomUuid() {
    std::vector<std::uint8_t> bytes = randomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string uuid;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) uuid += '-';
        appendHex(uuid, bytes[index]);
    }
    return uuid;
}

}  // namespace serve
