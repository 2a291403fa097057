// Draws from the system's random source (OpenSSL's RAND_bytes): the store's
// ids and the server's secrets. Each throws std::runtime_error when the
// source fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace serve {

std::vector<std::uint8_t> randomBytes(std::size_t count);
// That many random bytes in lower-case hexadecimal, two digits each.
std::string randomHex(std::size_t byteCount);
// Letters of the RFC 4648 base32 alphabet, drawn uniformly: ids and codes a
// person can read out and type.
std::string randomBase32(std::size_t length);
// A version 4 UUID in its text form.
std::string randomUuid();

}  // namespace serve
