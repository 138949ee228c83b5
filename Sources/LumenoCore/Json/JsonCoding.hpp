#pragma once

// Strict JSON reading for stored and exchanged records: every required key is checked for
// presence and JSON type by hand, so that a float is never read as an integer, a number never
// as a boolean, and an unknown enumeration text never as some default.

#include "Text/Util.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumeno {

using Json = nlohmann::json;

// The one error of every record decoder: the whole document is unreadable.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const std::string& message) : std::runtime_error(message) {}
};

namespace json {

const Json& require(const Json& object, const char* key);
// An optional field: absent when the key is missing or null.
const Json* optional(const Json& object, const char* key);

std::string string(const Json& value, const char* what);
std::int64_t integer(const Json& value, const char* what);
bool boolean(const Json& value, const char* what);
double number(const Json& value, const char* what);
UUID uuid(const Json& value, const char* what);
std::vector<std::string> strings(const Json& value, const char* what);

inline std::string requireString(const Json& o, const char* key) { return string(require(o, key), key); }
inline std::int64_t requireInteger(const Json& o, const char* key) { return integer(require(o, key), key); }
inline bool requireBool(const Json& o, const char* key) { return boolean(require(o, key), key); }
inline double requireNumber(const Json& o, const char* key) { return number(require(o, key), key); }
inline UUID requireUUID(const Json& o, const char* key) { return uuid(require(o, key), key); }
inline std::vector<std::string> requireStrings(const Json& o, const char* key) { return strings(require(o, key), key); }
const Json& requireArray(const Json& o, const char* key);
const Json& requireObject(const Json& o, const char* key);
void expectObject(const Json& value, const char* what);

std::optional<std::string> optionalString(const Json& o, const char* key);
std::optional<bool> optionalBool(const Json& o, const char* key);
std::optional<std::int64_t> optionalInteger(const Json& o, const char* key);
std::optional<UUID> optionalUUID(const Json& o, const char* key);
std::optional<std::vector<std::string>> optionalStrings(const Json& o, const char* key);

// Parses a whole document; malformed text is a DecodingError, never a crash.
Json parse(std::string_view text);
// Writes compact JSON; text that is not valid UTF-8 is written with U+FFFD in its place.
std::string dump(const Json& value);

// Writes a list of records, each with its toJson.
template <typename T>
Json array(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(toJson(v));
    return out;
}

// Reads a list with a per-element reader.
template <typename F>
auto list(const Json& value, const char* what, F&& read) -> std::vector<decltype(read(value))> {
    if (!value.is_array()) throw DecodingError(std::string("Expected an array for ") + what);
    std::vector<decltype(read(value))> out;
    out.reserve(value.size());
    for (const Json& element : value) out.push_back(read(element));
    return out;
}

}  // namespace json
}  // namespace lumeno
