/*
 * Splits plain CSV text with two nested getline loops, lines first, then fields.
 */
#include "csv_rows.h"

#include <sstream>

namespace testing_support {

std::vector<std::vector<std::string>> readCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        // With the added comma "a," becomes "a,,", which getline splits into "a" and "".
        std::istringstream parts(line + ",");
        for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace testing_support
