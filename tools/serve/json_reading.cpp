#include "serve/json_reading.h"

#include <simdjson.h>

#include "serve/http_answers.h"

namespace serve {
namespace {

using nlohmann::json;

struct TooDeep {};

// nlohmann gives a whole number from 0 as unsigned, a negative one as signed;
// of repeated keys the last stands.
json converted(simdjson::dom::element element, int depthLeft) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::OBJECT: {
            if (depthLeft == 0) throw TooDeep{};
            json object = json::object();
            const simdjson::dom::object members = element.get_object().value_unsafe();
            for (const simdjson::dom::key_value_pair member : members) {
                object[std::string(member.key)] = converted(member.value, depthLeft - 1);
            }
            return object;
        }
        case Type::ARRAY: {
            if (depthLeft == 0) throw TooDeep{};
            json array = json::array();
            const simdjson::dom::array items = element.get_array().value_unsafe();
            for (const simdjson::dom::element item : items) {
                array.push_back(converted(item, depthLeft - 1));
            }
            return array;
        }
        case Type::STRING:
            return std::string(element.get_string().value_unsafe());
        case Type::INT64: {
            const std::int64_t number = element.get_int64().value_unsafe();
            return number >= 0 ? json(static_cast<std::uint64_t>(number)) : json(number);
        }
        case Type::UINT64:
            return element.get_uint64().value_unsafe();
        case Type::DOUBLE:
            return element.get_double().value_unsafe();
        case Type::BOOL:
            return element.get_bool().value_unsafe();
        case Type::NULL_VALUE:
            break;
    }
    return nullptr;
}

}  // namespace

std::optional<json> readJson(const std::string& text, int mostDepth) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS) {
        try {
            return converted(root, mostDepth);
        } catch (const TooDeep&) {
            return std::nullopt;
        }
    }
    // What simdjson refuses (a number past 64 bits, a byte order mark, no
    // JSON at all) nlohmann's parser judges, so that its verdict and its
    // message stay what they were.
    if (!nestedWithin(text, mostDepth)) return std::nullopt;
    return json::parse(text);
}

}  // namespace serve
