// Diagnostic lines on standard error, which tell a person what failed.
#pragma once

#if defined(__GNUC__)
#define MOSAIC_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define MOSAIC_PRINTF_FORMAT
#endif

// One line on standard error, "mosaic: " and the formatted text.
void reportProblem(const char* format, ...) MOSAIC_PRINTF_FORMAT;
