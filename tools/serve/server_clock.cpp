#include "serve/server_clock.h"

#include <chrono>
#include <fstream>

namespace serve {

UtcMilliseconds SystemClock::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

UtcMilliseconds OffsetClock::now() const {
    std::ifstream in(offsetFile_);
    UtcMilliseconds offset = 0;
    if (!(in >> offset)) offset = 0;
    return SystemClock().now() + offset;
}

}  // namespace serve
