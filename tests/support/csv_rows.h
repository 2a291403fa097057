#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The rows of CSV text whose fields hold no quotes, split at every comma;
// an empty last field is kept.
std::vector<std::vector<std::string>> readCsv(const std::string& text);

}  // namespace testing_support
