// Joining path parts within a capacity.
#include "base/path_text.h"

#include <cstring>

// Measures all the parts first and copies only when the total fits.
int joinText(char* out, std::size_t capacity, std::initializer_list<const char*> parts) {
    std::size_t length = 0;
    for (const char* part : parts) {
        length += std::strlen(part);
    }
    // The terminator needs a byte too: 12 characters fit a capacity of 13, not 12.
    if (capacity == 0 || length >= capacity) {
        if (capacity > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    std::size_t used = 0;
    for (const char* part : parts) {
        const std::size_t partLength = std::strlen(part);
        // memmove permits overlap, so out itself may be the first part.
        std::memmove(out + used, part, partLength);
        used += partLength;
    }
    out[used] = '\0';
    return 1;
}
