// Rows of named values written as CSV (RFC 4180, read by pandas and R with no
// options) or as JSON objects.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace analysis {

// The shortest text that reads back as the same double.
std::string formatReal(double value);
// A JSON string literal.
std::string jsonText(const std::string& text);

class TableWriter {
public:
    // The first textColumns columns hold text, the others numbers.
    TableWriter(std::FILE* stream, std::vector<std::string> names, std::size_t textColumns = 1);
    void csvHeader();
    void csvRow(const std::vector<std::string>& values);
    // One object on one line, without a line end.
    void jsonObject(const std::vector<std::string>& values);

private:
    std::FILE* stream_;
    std::vector<std::string> names_;
    std::size_t textColumns_;
};

}  // namespace analysis
