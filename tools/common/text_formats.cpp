#include "common/text_formats.h"

#include <charconv>
#include <cmath>

#include "common/tool_error.h"

namespace tool {
namespace {

// Numbers as the tools have always written them: integers in full, the
// others as formatReal does; text escaped by nlohmann.
std::string jsonScalar(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_float:
            return formatReal(value.get<double>());
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        default:
            // With its default handler dump throws on bytes that are not UTF-8; replace keeps the
            // output going.
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// A number as jsonScalar writes it, straight onto the text; false for a
// value that is no number.
bool appendNumber(std::string& text, const Json& value) {
    char digits[32];
    std::to_chars_result result{};
    switch (value.type()) {
        case Json::value_t::number_float: {
            const double real = value.get<double>();
            if (!std::isfinite(real)) {
                text += '0';
                return true;
            }
            result = std::to_chars(digits, digits + sizeof digits, real);
            break;
        }
        case Json::value_t::number_integer:
            result = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            result = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>());
            break;
        default:
            return false;
    }
    text.append(digits, result.ptr);
    return true;
}

// One more member, its name already a JSON string.
void appendMember(std::string& members, const std::string& jsonName, const Json& value) {
    if (!members.empty()) members += ", ";
    members += jsonName;
    members += ": ";
    members += jsonOnOneLine(value);
}

}  // namespace

std::string formatReal(double value) {
    // to_chars would write inf or nan, which JSON has no number for.
    if (!std::isfinite(value)) return "0";
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so the conversion cannot run out of room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        // The text a"b comes out as "a""b".
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string csvRow(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) line += ',';
        line += csvField(fields[k]);
    }
    return line + '\n';
}

std::vector<CsvRecord> readCsv(std::string_view text, char separator) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    int line = 1;
    bool quoted = false;
    bool fieldStarted = false;
    const auto endRecord = [&] {
        if (fieldStarted || !record.fields.empty()) {
            record.fields.push_back(std::move(field));
            records.push_back(std::move(record));
        }
        record = CsvRecord{line + 1, {}};
        field.clear();
        fieldStarted = false;
    };
    record.line = line;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (quoted) {
            if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
                field += '"';
                ++k;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"') {
            if (!field.empty()) throw InputError("line " + std::to_string(line) + ": a quote inside a field");
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            record.fields.push_back(std::move(field));
            field.clear();
            fieldStarted = true;
        } else if (c == '\n' || (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
            if (c == '\r') ++k;
            endRecord();
            ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) throw InputError("line " + std::to_string(record.line) + ": a quoted field is never closed");
    endRecord();
    return records;
}

std::string jsonOnOneLine(const Json& value) {
    if (value.is_object()) return "{" + jsonMembers(value) + "}";
    if (!value.is_array()) return jsonScalar(value);
    std::string text = "[";
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (k > 0) text += ", ";
        text += jsonOnOneLine(value[k]);
    }
    return text + "]";
}

std::string jsonMembers(const Json& object) {
    std::string members;
    for (auto member = object.begin(); member != object.end(); ++member) {
        appendMember(members, jsonScalar(member.key()), member.value());
    }
    return members;
}

Table::Table(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) jsonNames_.push_back(jsonScalar(name));
}

std::string Table::csvHeader() const { return csvRow(names_); }

std::string Table::csvRecord(const std::vector<Json>& values) const { return csvFields(values) + '\n'; }

std::string Table::csvFields(const std::vector<Json>& values) {
    std::string line;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) line += ',';
        const Json& value = values[k];
        // No number needs quoting.
        if (value.is_string()) {
            line += csvField(value.get_ref<const std::string&>());
        } else if (!value.is_null() && !appendNumber(line, value)) {
            line += csvField(jsonOnOneLine(value));
        }
    }
    return line;
}

std::string Table::jsonObject(const std::vector<Json>& values) const {
    std::string members;
    // There must be no more values than names, as the index is not checked; with fewer, the later
    // names are left out.
    for (std::size_t k = 0; k < values.size(); ++k) appendMember(members, jsonNames_[k], values[k]);
    return "{" + members + "}";
}

}  // namespace tool
