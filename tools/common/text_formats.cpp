#include "common/text_formats.h"

#include <charconv>
#include <cmath>

namespace analysis {
namespace {

std::string csvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace

std::string formatReal(double value) {
    if (!std::isfinite(value)) return "0";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string jsonText(const std::string& text) {
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            literal += escape;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

TableWriter::TableWriter(std::FILE* stream, std::vector<std::string> names, std::size_t textColumns)
    : stream_(stream), names_(std::move(names)), textColumns_(textColumns) {}

void TableWriter::csvHeader() { csvRow(names_); }

void TableWriter::csvRow(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) line += ',';
        line += csvField(values[k]);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream_);
}

void TableWriter::jsonObject(const std::vector<std::string>& values) {
    std::string line = "{";
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) line += ", ";
        line += jsonText(names_[k]) + ": " + (k < textColumns_ ? jsonText(values[k]) : values[k]);
    }
    line += '}';
    std::fwrite(line.data(), 1, line.size(), stream_);
}

}  // namespace analysis
