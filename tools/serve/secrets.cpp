#include "serve/secrets.h"

#include <openssl/crypto.h>

#include <string_view>

#include "common/sha256.h"

namespace serve {
namespace {

constexpr std::string_view saltedPrefix = "sha256:";
// Two digits to a byte, so a salt is 16 random bytes.
constexpr std::size_t saltDigits = 32;

}  // namespace

std::string randomToken() { return randomHex(32); }

std::string tokenHash(const std::string& token) { return tool::sha256OfText(token); }

std::string saltedHash(const std::string& token) {
    const std::string salt = randomHex(saltDigits / 2);
    return std::string(saltedPrefix) + salt + ":" + tool::sha256OfText(salt + token);
}

bool matchesSaltedHash(const std::string& token, const std::string& stored) {
    if (!stored.starts_with(saltedPrefix) || stored.size() != saltedPrefix.size() + saltDigits + 1 + 64 ||
        stored[saltedPrefix.size() + saltDigits] != ':') {
        return false;
    }
    const std::string salt = stored.substr(saltedPrefix.size(), saltDigits);
    const std::string expected = stored.substr(saltedPrefix.size() + saltDigits + 1);
    const std::string given = tool::sha256OfText(salt + token);
    return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace serve
