#pragma once

// One fetched row, held in memory. Columns are read by name with the type the caller expects;
// a missing column, a NULL where a value is required or a value of another storage class is a
// DecodingError, so that a damaged row fails the read instead of turning into a default.

#include "Database/DatabaseValue.hpp"
#include "Json/JsonCoding.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> columnNames, std::vector<DatabaseValue> values);

    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    // A REAL or an INTEGER, as seconds or any other number.
    double number(std::string_view column) const;
    // An INTEGER: zero is false, anything else true.
    bool boolean(std::string_view column) const;
    // A BLOB (or TEXT, read as its bytes); NULL gives none.
    std::optional<std::vector<std::uint8_t>> optionalBytes(std::string_view column) const;
    std::string bytes(std::string_view column) const;
    // The same by position, for queries that select one unnamed expression.
    std::string bytesAt(std::size_t index) const;

    const DatabaseValue& value(std::string_view column) const;
    const std::vector<DatabaseValue>& values() const { return values_; }

private:
    std::shared_ptr<const std::vector<std::string>> columnNames_;
    std::vector<DatabaseValue> values_;
};

}  // namespace lumeno
