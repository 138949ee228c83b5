#pragma once

// Enumerations with text raw values: the raw text is the persisted form (stored plans, cache
// keys, preferences, model instructions), matched exactly on reading, letter case included.
// An enumeration opts in by specialising RawEnumTable with its cases in declaration order.

#include "Json/JsonCoding.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumeno {

template <typename E>
struct RawEnumTable;  // static constexpr std::array<std::pair<E, std::string_view>, N> cases;

template <typename E>
std::string rawValue(E value) {
    for (const auto& [c, raw] : RawEnumTable<E>::cases)
        if (c == value) return std::string(raw);
    return {};
}

template <typename E>
std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [c, text] : RawEnumTable<E>::cases)
        if (text == raw) return c;
    return std::nullopt;
}

template <typename E>
const std::vector<E>& allCases() {
    static const std::vector<E> cases = [] {
        std::vector<E> out;
        for (const auto& entry : RawEnumTable<E>::cases) out.push_back(entry.first);
        return out;
    }();
    return cases;
}

// Position in declaration order.
template <typename E>
std::size_t caseIndex(E value) {
    const auto& table = RawEnumTable<E>::cases;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].first == value) return i;
    return table.size();
}

namespace json {
template <typename E>
E rawEnum(const Json& value, const char* what) {
    auto text = string(value, what);
    auto parsed = fromRawValue<E>(text);
    if (!parsed) throw DecodingError(std::string("Unknown value \"") + text + "\" for \"" + what + "\"");
    return *parsed;
}
template <typename E>
E requireRawEnum(const Json& o, const char* key) {
    return rawEnum<E>(require(o, key), key);
}
}  // namespace json

}  // namespace lumeno
