// The server's reading of a JSON body: whatever the bytes, the verdict of
// nlohmann's parser (a value, or a parse error), the same value to the
// number's type, and nothing for a text nested deeper than the limit.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "serve/http_answers.h"
#include "serve/json_reading.h"

namespace {

using nlohmann::json;

// A whole number from 0 is unsigned in both, but for "-0", which nlohmann
// keeps signed: the same number, whose checks and text are alike.
bool sameTypes(const json& a, const json& b) {
    const bool zeros = a.is_number_integer() && b.is_number_integer() && a == 0 && b == 0;
    if (a.type() != b.type() && !zeros) return false;
    if (a.is_object()) {
        for (auto member = a.begin(), other = b.begin(); member != a.end(); ++member, ++other) {
            if (member.key() != other.key() || !sameTypes(*member, *other)) return false;
        }
    }
    if (a.is_array()) {
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!sameTypes(a[k], b[k])) return false;
        }
    }
    return true;
}

// nlohmann's own verdict: the value, or nothing when it refuses the text.
std::optional<json> parsed(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzzing::asText(data, size));
    const bool shallow = serve::nestedWithin(text, serve::maxJsonDepth);
    const std::optional<json> expected = shallow ? parsed(text) : std::nullopt;
    std::optional<json> read;
    bool refused = false;
    try {
        read = serve::readJson(text, serve::maxJsonDepth);
    } catch (const json::exception&) {
        refused = true;
    }
    fuzzing::require(read.has_value() == (shallow && expected.has_value()), "the same verdict as nlohmann's");
    fuzzing::require(refused == (shallow && !expected.has_value()), "what nlohmann refuses is refused");
    if (read) {
        fuzzing::require(*read == *expected && read->dump() == expected->dump(), "the same value");
        fuzzing::require(sameTypes(*read, *expected), "the same types");
    }
    return 0;
}
