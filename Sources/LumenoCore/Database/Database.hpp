#pragma once

// One open SQLite connection with foreign-key enforcement on. Only the DatabaseQueue creates
// one and hands it, one caller at a time, to the work it runs; nothing here is thread-safe.

#include "Database/DatabaseValue.hpp"
#include "Database/Row.hpp"
#include "Database/Statement.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace lumeno {

class Database {
public:
    using Arguments = std::vector<DatabaseValue>;

    // Opens the file, creating an empty database when it is missing. Throws DatabaseError when
    // the file cannot be opened or is not a database; an existing file is never replaced.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(std::string_view sql, const Arguments& arguments = {});
    std::vector<Row> fetchAll(std::string_view sql, const Arguments& arguments = {});
    std::optional<Row> fetchOne(std::string_view sql, const Arguments& arguments = {});
    // The first column of every row, as bytes (BLOB, or TEXT read as its bytes); NULL or a number
    // there is a DecodingError.
    std::vector<std::string> fetchAllBytes(std::string_view sql, const Arguments& arguments = {});
    std::optional<std::string> fetchOneBytes(std::string_view sql, const Arguments& arguments = {});

    // Runs the work inside one transaction: committed when the work returns, rolled back when it
    // (or the commit) throws, and the error passed on unchanged.
    template <typename Work>
    auto inTransaction(Work&& work) -> std::invoke_result_t<Work, Database&> {
        execute("BEGIN IMMEDIATE TRANSACTION");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work, Database&>>) {
                work(*this);
                execute("COMMIT TRANSACTION");
            } else {
                auto result = work(*this);
                execute("COMMIT TRANSACTION");
                return result;
            }
        } catch (...) {
            rollbackIfNeeded();
            throw;
        }
    }

    // While set, any statement that could change the database is refused, so that a read cannot
    // write by mistake.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isInTransaction() const;

private:
    Statement& prepared(std::string_view sql);
    void rollbackIfNeeded() noexcept;

    sqlite3* connection_ = nullptr;
    bool readOnly_ = false;
    // Statements are prepared once per SQL text and reused: the store runs a fixed set of them.
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

}  // namespace lumeno
