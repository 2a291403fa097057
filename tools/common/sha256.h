// SHA-256 digests in lower-case hexadecimal, as sidecars give them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tool {

std::string sha256Hex(std::span<const std::uint8_t> bytes);
// Of the text's bytes.
std::string sha256OfText(std::string_view text);
// Read in blocks, so that a file of any size takes little memory. Throws
// InputError when the file cannot be read.
std::string sha256OfFile(const std::filesystem::path& file);

}  // namespace tool
