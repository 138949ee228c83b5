/*
 * Gives typed access to the values of one fetched row. The readers that take a column name go
 * through one lookup by name, then test which alternative the stored variant holds; a value of the
 * wrong kind ends in a DecodingError naming the column, what it holds and what was expected. The
 * column names sit behind a shared pointer, so rows of one result can share a single list.
 */
#include "Database/Row.hpp"

namespace lumeno {

namespace {

// The case numbers are positions in DatabaseValue::Storage, so reordering that variant would make
// the error messages name the wrong class.
const char* storageClassName(const DatabaseValue& value) {
    switch (value.storage.index()) {
        case 0: return "NULL";
        case 1: return "INTEGER";
        case 2: return "REAL";
        case 3: return "TEXT";
        default: return "BLOB";
    }
}

[[noreturn]] void mismatch(std::string_view column, const DatabaseValue& value, const char* expected) {
    throw DecodingError("Column \"" + std::string(column) + "\" holds " + storageClassName(value) + " where " +
                        expected + " was expected");
}

}  // namespace

Row::Row(std::shared_ptr<const std::vector<std::string>> columnNames, std::vector<DatabaseValue> values)
    : columnNames_(std::move(columnNames)), values_(std::move(values)) {}

// Compares names exactly, case included, and returns the first match: when a join yields two
// columns called "id", the second can only be reached by position. The reference lives as long as
// the row.
const DatabaseValue& Row::value(std::string_view column) const {
    for (std::size_t i = 0; i < columnNames_->size(); ++i)
        if ((*columnNames_)[i] == column) return values_[i];
    throw DecodingError("The row has no column \"" + std::string(column) + "\"");
}

std::optional<std::string> Row::optionalText(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (v.isNull()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&v.storage)) return *s;
    mismatch(column, v, "TEXT");
}

std::string Row::text(std::string_view column) const {
    auto s = optionalText(column);
    // Only NULL gets here, since optionalText has already thrown for other classes.
    if (!s) mismatch(column, value(column), "TEXT");
    return *s;
}

double Row::number(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (auto* d = std::get_if<double>(&v.storage)) return *d;
    // Integers beyond 2^53 in magnitude may be rounded by this conversion.
    if (auto* i = std::get_if<std::int64_t>(&v.storage)) return static_cast<double>(*i);
    mismatch(column, v, "a number");
}

bool Row::boolean(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (auto* i = std::get_if<std::int64_t>(&v.storage)) return *i != 0;
    mismatch(column, v, "a boolean");
}

std::optional<std::vector<std::uint8_t>> Row::optionalBytes(std::string_view column) const {
    const DatabaseValue& v = value(column);
    if (v.isNull()) return std::nullopt;
    if (auto* b = std::get_if<Blob>(&v.storage)) return std::vector<std::uint8_t>(b->bytes.begin(), b->bytes.end());
    if (auto* s = std::get_if<std::string>(&v.storage)) return std::vector<std::uint8_t>(s->begin(), s->end());
    mismatch(column, v, "BLOB");
}

namespace {
std::string readBytes(std::string_view column, const DatabaseValue& v) {
    if (auto* b = std::get_if<Blob>(&v.storage)) return b->bytes;
    if (auto* s = std::get_if<std::string>(&v.storage)) return *s;
    mismatch(column, v, "BLOB");
}
}  // namespace

std::string Row::bytes(std::string_view column) const { return readBytes(column, value(column)); }

std::string Row::bytesAt(std::size_t index) const {
    if (index >= values_.size()) throw DecodingError("The row has no column " + std::to_string(index));
    // Only the values' count is checked, so the name list must be at least as long.
    return readBytes((*columnNames_)[index], values_[index]);
}

}  // namespace lumeno
