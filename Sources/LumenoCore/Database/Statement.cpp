/*
 * Wraps one SQLite prepared statement from compiling to finalising. A run binds the arguments,
 * steps until SQLite reports the end, and copies each result row into a Row that no longer depends
 * on the statement. The connection pointer is borrowed and must outlive the object; SQLite's
 * errors are read from it and thrown as DatabaseError.
 */
#include "Database/Statement.hpp"

#include "Database/DatabaseError.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace lumeno {

namespace {

bool onlyWhiteSpaceOrSemicolons(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\n' && *text != '\t' && *text != '\r' && *text != ';') return false;
    return true;
}

DatabaseValue columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: return DatabaseValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT: return DatabaseValue(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // The length comes from SQLite, so text with an embedded zero byte is kept whole. It
            // is asked for after the text pointer, because fetching the text may convert the value
            // and change its size.
            return DatabaseValue(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
        case SQLITE_BLOB: {
            auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            // SQLite returns a null pointer for a zero-length BLOB, which becomes an empty Blob
            // here, distinct from NULL.
            return DatabaseValue(Blob{data ? std::string(data, size) : std::string()});
        }
        default: return DatabaseValue(nullptr);
    }
}

}  // namespace

Statement::Statement(sqlite3* connection, std::string_view sql) : connection_(connection) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement_, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        fail();
    }
    // SQLite compiles only the first statement and points tail at the rest. For "SELECT 1; " the
    // rest is a space and is accepted; for "SELECT 1; SELECT 2" it is " SELECT 2" and is refused.
    // A trailing comment is refused too.
    if (tail && tail < sql.data() + sql.size() &&
        !onlyWhiteSpaceOrSemicolons(std::string(tail, sql.data() + sql.size()).c_str())) {
        // The destructor does not run when a constructor throws, so the compiled statement has to
        // be released here.
        sqlite3_finalize(statement_);
        throw std::invalid_argument("A statement must hold exactly one SQL statement");
    }
    // Empty text or a lone comment compiles without error but yields no statement.
    if (!statement_) throw std::invalid_argument("A statement must hold exactly one SQL statement");
}

Statement::~Statement() { sqlite3_finalize(statement_); }

bool Statement::isReadOnly() const { return sqlite3_stmt_readonly(statement_) != 0; }

void Statement::fail() const {
    throw DatabaseError(sqlite3_extended_errcode(connection_), sqlite3_errmsg(connection_));
}

void Statement::bind(const std::vector<DatabaseValue>& arguments) {
    if (static_cast<int>(arguments.size()) != sqlite3_bind_parameter_count(statement_))
        throw std::invalid_argument("The statement takes " + std::to_string(sqlite3_bind_parameter_count(statement_)) +
                                    " arguments, " + std::to_string(arguments.size()) + " were given");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // SQLite numbers placeholders from 1, so arguments[0] goes to index 1. SQLITE_TRANSIENT
        // below makes SQLite copy text and bytes, so the bindings do not rely on the caller's
        // vector staying alive.
        int index = static_cast<int>(i) + 1;
        const auto& storage = arguments[i].storage;
        int rc = SQLITE_OK;
        if (auto* integer = std::get_if<std::int64_t>(&storage))
            rc = sqlite3_bind_int64(statement_, index, *integer);
        else if (auto* real = std::get_if<double>(&storage))
            rc = sqlite3_bind_double(statement_, index, *real);
        else if (auto* text = std::get_if<std::string>(&storage))
            rc = sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (auto* blob = std::get_if<Blob>(&storage))
            rc = sqlite3_bind_blob64(statement_, index, blob->bytes.data(), blob->bytes.size(), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(statement_, index);
        if (rc != SQLITE_OK) fail();
    }
}

std::vector<Row> Statement::run(const std::vector<DatabaseValue>& arguments) {
    // Declared before binding so that a failed bind is cleaned up as well. Resetting alone keeps
    // the old bindings, hence the separate clearing. On failure the error is built before this
    // destructor runs, so SQLite's message is read before the reset.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement_};

    bind(arguments);
    std::vector<Row> rows;
    std::shared_ptr<const std::vector<std::string>> columnNames;
    int columns = 0;
    for (;;) {
        int rc = sqlite3_step(statement_);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail();
        if (!columnNames) {
            // Read after the first step: a schema change since preparing (a column added by a
            // migration) re-prepares the statement, and "SELECT *" then has other columns.
            auto names = std::make_shared<std::vector<std::string>>();
            columns = sqlite3_column_count(statement_);
            for (int i = 0; i < columns; ++i) names->emplace_back(sqlite3_column_name(statement_, i));
            columnNames = std::move(names);
        }
        std::vector<DatabaseValue> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) values.push_back(columnValue(statement_, i));
        // Rows of one run share the same name list; only the values are stored per row. A run
        // without rows never builds the list.
        rows.emplace_back(columnNames, std::move(values));
    }
    return rows;
}

}  // namespace lumeno
