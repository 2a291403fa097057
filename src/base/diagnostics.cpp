// Formats a diagnostic line and hands it to the console.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "platform/pc_services.h"

void reportProblem(const char* format, ...) {
    char line[320] = "mosaic: ";
    const int prefixLength = 8;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + prefixLength, sizeof line - prefixLength, format, arguments);
    va_end(arguments);
    pcWriteDiagnostic(line);
}
