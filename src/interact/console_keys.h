// Console key bytes that both loops answer to, and the read that tells a
// character from an extended key.
#pragma once

#include <cstdint>

constexpr std::uint8_t keyEscape = 27;
// The first byte of a function, cursor or other extended key; its scan code
// follows.
constexpr std::uint8_t extendedKeyPrefix = 0;

// One key from the console: a character byte as read, or extendedKeyPrefix for
// an extended key, whose scan code is read and dropped with it so that it is
// never taken for a character (Insert's 52h is not 'R').
std::uint8_t readConsoleKey();
