#include "serve/server_log.h"

#include <iostream>
#include <string>

#include "study_model/trial_results.h"

namespace serve {

void logLine(std::string_view text) {
    std::string line = study::utcNow();
    line.append(" mosaic-serve: ").append(text).append("\n");
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

}  // namespace serve
