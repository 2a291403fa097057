#pragma once

// One line on standard error, "mosaic: " and the formatted text.
void reportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
