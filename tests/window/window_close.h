#pragma once

#include <string>

// What a window manager does for a window's close button: sends it
// WM_DELETE_WINDOW. Kept apart because Xlib's macros clash with gtest's names.
bool askToClose(const std::string& display, const std::string& window);
