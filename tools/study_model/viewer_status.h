// The viewer's exit status as it leaves it for its controlling program: a
// file "r" in the data folder holding one signed 16-bit little-endian word.
// The runner reads it here; the page is told its name and size by the
// result description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace study {

inline constexpr char statusFileName[] = "r";
inline constexpr std::size_t statusFileBytes = 2;

// The status in the file's bytes; nothing when they are not exactly one word.
std::optional<int> viewerStatus(std::span<const std::uint8_t> bytes);

}  // namespace study
