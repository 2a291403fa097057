// The CSV writer: records of fields (fields split at byte 0x1F, records at
// 0x1E) written by csvRow and read back by an RFC 4180 reader are the same
// records; a Table's header and records are csvRow's.
#include <optional>

#include "common/text_formats.h"
#include "fuzz_support.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

// RFC 4180: fields split by commas, records ended by a line feed; a field in
// quotes holds anything, its quotes doubled. Nothing when the text breaks
// those rules.
std::optional<Records> readCsv(std::string_view text) {
    Records records;
    std::vector<std::string> fields;
    std::string field;
    std::size_t k = 0;
    while (k < text.size()) {
        if (text[k] == '"') {
            for (++k;; ++k) {
                if (k == text.size()) return std::nullopt;
                if (text[k] == '"') {
                    if (k + 1 < text.size() && text[k + 1] == '"') {
                        field += '"';
                        ++k;
                        continue;
                    }
                    ++k;
                    break;
                }
                field += text[k];
            }
            if (k == text.size() || (text[k] != ',' && text[k] != '\n')) return std::nullopt;
        } else {
            for (; k < text.size() && text[k] != ',' && text[k] != '\n'; ++k) {
                if (text[k] == '"' || text[k] == '\r') return std::nullopt;
                field += text[k];
            }
            if (k == text.size()) return std::nullopt;
        }
        fields.push_back(std::move(field));
        field.clear();
        if (text[k++] == '\n') {
            records.push_back(std::move(fields));
            fields.clear();
        }
    }
    return records;
}

std::vector<std::string> split(std::string_view text, char at) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(at, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        if (end == text.size()) return parts;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Records records;
    for (const std::string& record : split(fuzzing::asText(data, size), '\x1e')) {
        records.push_back(split(record, '\x1f'));
    }
    std::string text;
    for (const auto& fields : records) text += tool::csvRow(fields);
    const std::optional<Records> read = readCsv(text);
    fuzzing::require(read.has_value(), "the writer's text is RFC 4180");
    fuzzing::require(*read == records, "what is written reads back the same");
    const tool::Table table(records.front());
    fuzzing::require(table.csvHeader() == tool::csvRow(records.front()), "a table's header is a record");
    for (const auto& fields : records) {
        const std::vector<tool::Json> values(fields.begin(), fields.end());
        if (values.size() == records.front().size()) {
            fuzzing::require(table.csvRecord(values) == tool::csvRow(fields), "a table's text is written as it is");
        }
    }
    return 0;
}
