// The tools' text: CSV fields quoted as RFC 4180 asks, numbers in their
// shortest form, and JSON on one line that is valid whatever bytes a name holds.
#include "common/text_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tool::Json;

// Only a comma, a quote, a carriage return or a line feed brings quotes on; spaces, semicolons and
// tabs leave a field bare. A quote inside is doubled, so a field that is one quote comes out as
// four: the opening one, the doubled pair and the closing one.
TEST(CsvField, IsQuotedExactlyWhenItHoldsACommaAQuoteOrALineBreak) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"with space", "with space"},
        {"semi;colon\ttab", "semi;colon\ttab"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"dos\r\nline", "\"dos\r\nline\""},
        {"\r", "\"\r\""},
    };
    for (const auto& c : cases) EXPECT_EQ(tool::csvField(c.field), c.written) << c.field;
}

TEST(CsvRow, JoinsQuotedFieldsWithCommasAndEndsWithALineFeed) {
    // The empty third field stays as nothing between two commas, and a lone carriage return is
    // enough to quote the fourth.
    EXPECT_EQ(tool::csvRow({"a", "b,c", "", "d\re"}), "a,\"b,c\",,\"d\re\"\n");
    EXPECT_EQ(tool::csvRow({"only"}), "only\n");
    // A row without fields still ends its line.
    EXPECT_EQ(tool::csvRow({}), "\n");
}

// Whole values carry no decimal point, and exponents have at least two digits, as in 1e-07.
// Infinity and NaN come out as 0, because JSON has no number for either.
TEST(FormatReal, IsTheShortestTextThatReadsBackAsTheSameDouble) {
    const struct {
        double value;
        const char* written;
    } cases[] = {
        {0.0, "0"},
        {2.0, "2"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {0.05492540115422458, "0.05492540115422458"},
        {1e-7, "1e-07"},
        {1e22, "1e+22"},
        {std::numeric_limits<double>::infinity(), "0"},
        {std::nan(""), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(tool::formatReal(c.value), c.written) << c.value;
}

TEST(JsonOnOneLine, LaysOutMembersInTheirOrderWithSpacesAfterSeparators) {
    const Json row = {{"file", "a/b"}, {"record", 3},     {"ticks", -2}, {"seconds", 2.0},
                      {"scale", 0.75}, {"none", nullptr}, {"done", true}};
    EXPECT_EQ(tool::jsonOnOneLine(row),
              R"({"file": "a/b", "record": 3, "ticks": -2, "seconds": 2, "scale": 0.75, "none": null, "done": true})");
    // The key "b" comes first because it was given first; a type that sorted its keys would put
    // "a" ahead and fail here.
    EXPECT_EQ(tool::jsonMembers(Json{{"b", 1}, {"a", "x"}}), R"("b": 1, "a": "x")");
    EXPECT_EQ(tool::jsonOnOneLine(Json{{"list", {1, 2.5, "z"}}, {"inner", {{"k", 1.0}}}}),
              R"({"list": [1, 2.5, "z"], "inner": {"k": 1}})");
    EXPECT_EQ(tool::jsonOnOneLine(Json::object()), "{}");
}

TEST(JsonOnOneLine, EscapesQuotesBackslashesAndControlBytes) {
    EXPECT_EQ(tool::jsonOnOneLine(Json("say \"hi\" \\ now")), R"("say \"hi\" \\ now")");
    EXPECT_EQ(tool::jsonOnOneLine(Json(std::string("bell\x07"))), R"("bell\u0007")");
    EXPECT_EQ(tool::jsonOnOneLine(Json("caf\xc3\xa9")), "\"caf\xc3\xa9\"");
}

TEST(JsonOnOneLine, ReplacesBytesThatAreNotUtf8SoThatTheTextParses) {
    const std::string name = "R\xff\xfe.TRJ";
    const std::string text = tool::jsonOnOneLine(Json{{std::string("key\xff"), name}});
    // Each bad byte gets its own U+FFFD, the bytes EF BF BD, so the two in the value give two
    // marks. Keys are treated like values.
    EXPECT_EQ(text, "{\"key\xef\xbf\xbd\": \"R\xef\xbf\xbd\xef\xbf\xbd.TRJ\"}");
    EXPECT_EQ(nlohmann::json::parse(text)["key\xef\xbf\xbd"], "R\xef\xbf\xbd\xef\xbf\xbd.TRJ");
}

TEST(Table, WritesOneRowAsACsvRecordOrAsAJsonObjectUnderTheSameNames) {
    const tool::Table table({"file", "count", "seconds", "say \"x\""});
    // Values are matched to the column names by position.
    const std::vector<Json> row = {"a,b\xff", 3, 2.0, 0.25};
    EXPECT_EQ(table.csvHeader(), "file,count,seconds,\"say \"\"x\"\"\"\n");
    // CSV keeps the raw FF byte that the JSON form below replaces.
    EXPECT_EQ(table.csvRecord(row), "\"a,b\xff\",3,2,0.25\n");
    EXPECT_EQ(table.jsonObject(row),
              "{\"file\": \"a,b\xef\xbf\xbd\", \"count\": 3, \"seconds\": 2, \"say \\\"x\\\"\": 0.25}");
    EXPECT_EQ(table.jsonObject(row),
              tool::jsonOnOneLine(Json{{"file", "a,b\xff"}, {"count", 3}, {"seconds", 2.0}, {"say \"x\"", 0.25}}));
}

TEST(Table, AMissingValueIsAnEmptyCsvFieldAndNullInJson) {
    const tool::Table table({"participant", "complete", "trial"});
    const std::vector<Json> row = {nullptr, true, nullptr};
    EXPECT_EQ(table.csvRecord(row), ",true,\n");
    EXPECT_EQ(table.jsonObject(row), R"({"participant": null, "complete": true, "trial": null})");
}

}  // namespace
