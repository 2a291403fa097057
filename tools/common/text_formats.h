// The text the tools write: numbers, CSV (RFC 4180, read by pandas and R with
// no options) and JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The shortest text that reads back as the same double; 0 for a value that
// is not finite.
std::string formatReal(double value);

// The field as it is written: quoted when it holds a comma, a quote or a line
// break (\r or \n), its quotes doubled.
std::string csvField(std::string_view text);
// One record: the fields as csvField writes them, ended by a line feed.
std::string csvRow(const std::vector<std::string>& fields);

// A JSON document whose members keep the order they were given in.
using Json = nlohmann::ordered_json;
// The value on one line, ", " between elements, ": " after names,
// floating-point numbers as formatReal writes them. Bytes that are not UTF-8
// become U+FFFD, so that the text is always valid JSON.
std::string jsonOnOneLine(const Json& value);
// The members of an object as jsonOnOneLine writes them, without the braces:
// for a layout that goes on after the last member.
std::string jsonMembers(const Json& object);

// A CSV record read back, with the line it begins on.
struct CsvRecord {
    int line = 0;
    std::vector<std::string> fields;
};
// The records of CSV text as csvRow writes them or a spreadsheet saves them:
// lines ended by LF or CR LF, a byte-order mark at the start passed over,
// empty lines skipped. Throws InputError naming the line of a quote left
// open or of a quote inside a field that does not begin with one. The
// separator is the comma, or the semicolon of spreadsheets whose decimal
// mark is the comma.
std::vector<CsvRecord> readCsv(std::string_view text, char separator = ',');

// Rows of values under the same names, each written as a CSV record or as an
// object on one line as jsonOnOneLine writes it; the names are escaped once,
// not for every row.
class Table {
public:
    explicit Table(std::vector<std::string> names);
    std::string csvHeader() const;
    // Text as it is, null as an empty field, other values as in the JSON.
    std::string csvRecord(const std::vector<Json>& values) const;
    // The fields of a record joined by commas, without its line feed: the
    // part many records share, written once.
    static std::string csvFields(const std::vector<Json>& values);
    std::string jsonObject(const std::vector<Json>& values) const;

private:
    std::vector<std::string> names_;
    std::vector<std::string> jsonNames_;
};

}  // namespace tool
