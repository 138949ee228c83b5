#pragma once

// One value bound to a statement's "?" placeholder or read from a row's column. Arguments are
// always bound, never spliced into SQL text, so nothing a user typed can change what a statement
// does.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumeno {

// Bytes for a BLOB column. Kept in a std::string so that stored documents (plan JSON) move in
// and out without conversion.
struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

class DatabaseValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

    DatabaseValue() = default;
    DatabaseValue(std::nullptr_t) {}
    DatabaseValue(bool value) : storage(std::int64_t{value ? 1 : 0}) {}
    DatabaseValue(int value) : storage(std::int64_t{value}) {}
    DatabaseValue(std::int64_t value) : storage(value) {}
    DatabaseValue(double value) : storage(value) {}
    DatabaseValue(std::string value) : storage(std::move(value)) {}
    DatabaseValue(const char* value) : storage(std::string(value)) {}
    DatabaseValue(Blob value) : storage(std::move(value)) {}
    DatabaseValue(const std::vector<std::uint8_t>& bytes) : storage(Blob{std::string(bytes.begin(), bytes.end())}) {}
    template <typename T>
    DatabaseValue(const std::optional<T>& value) {
        if (value) *this = DatabaseValue(*value);
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(storage); }

    Storage storage;
};

}  // namespace lumeno
