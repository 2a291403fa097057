// The running server's log on standard error: each line stamped with the
// UTC time to the millisecond and written whole, so that lines of several
// threads do not mix and can be matched with the results' times.
#pragma once

#include <string_view>

namespace serve {

void logLine(std::string_view text);

}  // namespace serve
