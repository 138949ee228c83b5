#pragma once

// One open SQLite connection with foreign-key enforcement on. Only the DatabaseQueue creates
// one and hands it, one caller at a time, to the work it runs; nothing here is thread-safe.
//
// Once SQLite reports the file damaged (SQLITE_CORRUPT, SQLITE_NOTADB), nothing more is written
// to it: every later write, and every write transaction, fails with DatabaseDamaged before it
// starts, and so does every statement that meets the damage, so that whatever the damage is, the
// file stays as it was for recovery. Reads go on: a read cannot change the file, and the parts
// that are whole still show the user's data. Before its first write a connection checks the
// file's structure once, so that damage found by an earlier run is not written over either.

#include "Database/DatabaseError.hpp"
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
    std::vector<Row> run(std::string_view sql, const Arguments& arguments);
    void rollbackIfNeeded() noexcept;
    // Before every statement that writes (BEGIN IMMEDIATE included): throws DatabaseDamaged when
    // the file is known to be damaged, after checking it when no write has been made yet.
    void refuseWritesToADamagedFile();
    DatabaseDamaged damaged(const DatabaseError& report);
    // What the user is told when SQLite's code says the file's place failed a write (read-only,
    // a disk error, a full disk, a folder that cannot be written); none for any other code.
    std::optional<std::string> placeFailure(int code) const;

    std::filesystem::path file_;
    sqlite3* connection_ = nullptr;
    bool readOnly_ = false;
    bool checkedBeforeWriting_ = false;
    std::optional<DatabaseDamaged> damage_;
    // Statements are prepared once per SQL text and reused: the store runs a fixed set of them.
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

}  // namespace lumeno
