// The JSON writer: a value made from the input, written on one line, is
// always JSON, and when its texts are UTF-8 it parses back to the same value
// (numbers that are not finite as 0); an object's members and a Table's
// object read back as the object.
#include <cmath>
#include <cstring>

#include "common/text_formats.h"
#include "fuzz_support.h"

namespace {

using tool::Json;

// Turns the input into two trees built in step: one to be written, and one that says what reading
// it back must give. They differ only where a double is not finite. All reads go through one
// position, at_, that only moves forward, so the order of the reads decides the value. The bytes
// 6, 2, 1, 1 make an array of two: true, then null, because a used-up input gives 0 and 0 picks
// null.
class ValueMaker {
public:
    ValueMaker(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The value as written, and as it must read back.
    void make(Json& written, Json& expected, int depth = 0) {
        switch (byte() % 8) {
            case 0:
                written = expected = nullptr;
                break;
            case 1:
                written = expected = byte() % 2 == 1;
                break;
            case 2:
                written = expected = number<std::int64_t>();
                break;
            case 3:
                written = expected = number<std::uint64_t>();
                break;
            case 4: {
                const auto value = number<double>();
                written = value;
                // JSON has no form for NaN or the infinities, so the tree to compare with holds 0
                // in their place.
                expected = std::isfinite(value) ? value : 0.0;
                break;
            }
            case 5:
                written = expected = text();
                break;
            case 6:
                written = expected = Json::array();
                // The depth bound ends the recursion: an array or object at depth 4 still takes
                // its count byte but stays empty.
                for (int k = byte() % 5; k > 0 && depth < 4; --k) {
                    make(written.emplace_back(), expected.emplace_back(), depth + 1);
                }
                break;
            default:
                written = expected = Json::object();
                for (int k = byte() % 5; k > 0 && depth < 4; --k) {
                    const std::string name = text();
                    // A name drawn twice finds the member already there, and make() assigns over
                    // it in both trees, so the last value wins in both.
                    make(written[name], expected[name], depth + 1);
                }
        }
    }

private:
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename Number>
    Number number() {
        unsigned char bytes[sizeof(Number)] = {};
        // Any bit pattern can come out, NaN included; bytes beyond the end of the input are zero.
        for (unsigned char& b : bytes) b = byte();
        Number value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    std::string text() {
        std::string made;
        for (int length = byte() % 16; length > 0; --length) made += static_cast<char>(byte());
        return made;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// With its default settings dump() throws type_error on a string, or a member's name, that is not
// UTF-8. Only that outcome matters here, so the text is dropped.
bool textsAreUtf8(const Json& value) {
    try {
        static_cast<void>(value.dump());
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json written;
    Json expected;
    ValueMaker(data, size).make(written, expected);
    const std::string text = tool::jsonOnOneLine(written);
    fuzzing::require(text.find('\n') == std::string::npos, "on one line");
    Json read;
    try {
        read = Json::parse(text);
    } catch (const Json::parse_error&) {
        fuzzing::require(false, "what is written is JSON");
    }
    // Texts with broken UTF-8 must still be written as one line of JSON, checked above, but are
    // not expected to come back unchanged.
    if (!textsAreUtf8(written)) return 0;
    fuzzing::require(read == expected, "what is written reads back the same");
    if (!written.is_object()) return 0;
    fuzzing::require(Json::parse("{" + tool::jsonMembers(written) + "}") == expected, "the members read back");
    std::vector<std::string> names;
    std::vector<Json> values;
    // One pass fills both lists, so each name stands at the same index as its value.
    for (auto member = written.begin(); member != written.end(); ++member) {
        names.push_back(member.key());
        values.push_back(member.value());
    }
    fuzzing::require(Json::parse(tool::Table(names).jsonObject(values)) == expected, "a table's object reads back");
    return 0;
}
