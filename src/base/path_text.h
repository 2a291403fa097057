// Building DOS paths in fixed buffers without ever cutting one short.
#pragma once

#include <cstddef>
#include <initializer_list>

// Joins the parts into out, which holds capacity bytes with the terminator.
// Returns 1 when the whole text fits; otherwise 0 and out is left empty, so a
// path that does not fit is never used cut short.
int joinText(char* out, std::size_t capacity, std::initializer_list<const char*> parts);

// Upper case as DOS has it: only a..z change.
inline char upperCaseLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
