#include "Json/JsonCoding.hpp"

#include "Text/Text.hpp"

namespace lumeno::json {

namespace {
[[noreturn]] void fail(const char* what, const char* expected) {
    throw DecodingError(std::string("Expected ") + expected + " for \"" + what + "\"");
}
}  // namespace

void expectObject(const Json& value, const char* what) {
    if (!value.is_object()) fail(what, "an object");
}

const Json& require(const Json& object, const char* key) {
    if (!object.is_object()) throw DecodingError(std::string("Expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError(std::string("Missing key \"") + key + "\"");
    return *it;
}

const Json* optional(const Json& object, const char* key) {
    if (!object.is_object()) throw DecodingError(std::string("Expected an object holding \"") + key + "\"");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string string(const Json& value, const char* what) {
    if (!value.is_string()) fail(what, "a string");
    return value.get<std::string>();
}

std::int64_t integer(const Json& value, const char* what) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    fail(what, "an integer");
}

bool boolean(const Json& value, const char* what) {
    if (!value.is_boolean()) fail(what, "a boolean");
    return value.get<bool>();
}

double number(const Json& value, const char* what) {
    if (!value.is_number()) fail(what, "a number");
    return value.get<double>();
}

UUID uuid(const Json& value, const char* what) {
    auto parsed = UUID::parse(string(value, what));
    if (!parsed) fail(what, "a UUID");
    return *parsed;
}

std::vector<std::string> strings(const Json& value, const char* what) {
    return list(value, what, [&](const Json& e) { return string(e, what); });
}

const Json& requireArray(const Json& o, const char* key) {
    const Json& v = require(o, key);
    if (!v.is_array()) fail(key, "an array");
    return v;
}

const Json& requireObject(const Json& o, const char* key) {
    const Json& v = require(o, key);
    if (!v.is_object()) fail(key, "an object");
    return v;
}

std::optional<std::string> optionalString(const Json& o, const char* key) {
    if (const Json* v = optional(o, key)) return string(*v, key);
    return std::nullopt;
}
std::optional<bool> optionalBool(const Json& o, const char* key) {
    if (const Json* v = optional(o, key)) return boolean(*v, key);
    return std::nullopt;
}
std::optional<std::int64_t> optionalInteger(const Json& o, const char* key) {
    if (const Json* v = optional(o, key)) return integer(*v, key);
    return std::nullopt;
}
std::optional<UUID> optionalUUID(const Json& o, const char* key) {
    if (const Json* v = optional(o, key)) return uuid(*v, key);
    return std::nullopt;
}
std::optional<std::vector<std::string>> optionalStrings(const Json& o, const char* key) {
    if (const Json* v = optional(o, key)) return strings(*v, key);
    return std::nullopt;
}

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // The parser quotes the bytes it last read, which can end inside a character; the message
        // travels into stored plans and onto the screen, so it must be valid UTF-8 itself.
        throw DecodingError(std::string("The data is not valid JSON: ") + text::sanitizeUtf8(e.what()));
    }
}

std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lumeno::json
