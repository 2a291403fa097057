// Formats a diagnostic line and hands it to the console.
#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "platform/pc_services.h"

// A printf-style variadic function, as the viewer has always reported its
// problems (the DOS build's too); its arguments are the viewer's behaviour.
void reportProblem(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
    char line[320] = "mosaic: ";
    const int prefixLength = 8;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line + prefixLength, sizeof line - prefixLength, format, arguments);
    va_end(arguments);
    pcWriteDiagnostic(line);
}
