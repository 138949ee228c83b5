#include "Database/Database.hpp"

#include "Database/DatabaseError.hpp"

#include <sqlite3.h>

namespace lumeno {

Database::Database(const std::filesystem::path& file) : file_(file) {
    int rc = sqlite3_open_v2(file.c_str(), &connection_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        DatabaseError error(connection_ ? sqlite3_extended_errcode(connection_) : rc,
                            connection_ ? sqlite3_errmsg(connection_) : sqlite3_errstr(rc));
        sqlite3_close(connection_);
        throw error;
    }
    sqlite3_extended_result_codes(connection_, 1);
    // Another copy of the program may hold the file for a moment; wait rather than fail at once.
    sqlite3_busy_timeout(connection_, 5000);
    try {
        execute("PRAGMA foreign_keys = ON");
        // SQLite opens lazily: read the schema now so that a file that is not a database fails
        // the opening instead of the first operation.
        fetchAll("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        statements_.clear();
        sqlite3_close(connection_);
        throw;
    }
}

Database::~Database() {
    statements_.clear();  // every statement must be finalised before the connection closes
    sqlite3_close(connection_);
}

Statement& Database::prepared(std::string_view sql) {
    auto found = statements_.find(std::string(sql));
    if (found == statements_.end())
        found = statements_.emplace(std::string(sql), std::make_unique<Statement>(connection_, sql)).first;
    if (readOnly_ && !found->second->isReadOnly())
        throw DatabaseError(SQLITE_READONLY, "a read may not change the database");
    return *found->second;
}

std::vector<Row> Database::run(std::string_view sql, const Arguments& arguments) {
    bool ran = false;
    try {
        Statement& statement = prepared(sql);
        if (!statement.isReadOnly()) refuseWritesToADamagedFile();
        ran = true;
        return statement.run(arguments);
    } catch (const DatabaseDamaged&) {
        throw;
    } catch (const DatabaseError& error) {
        if (DatabaseError::isDamage(error.code)) throw damaged(error);
        // Only what SQLite met running the statement: refusing a write in a read is ours.
        if (auto place = ran ? placeFailure(error.code) : std::nullopt)
            throw DatabaseError::described(error.code, *place);
        throw;
    }
}

// SQLite's words for these ("attempt to write a readonly database", "disk I/O error") say
// nothing of where; the user can act on the folder.
std::optional<std::string> Database::placeFailure(int code) const {
    const std::string where = "Quibo cannot write to its database in " + file_.parent_path().string();
    if (code == 1032) return where + ": the database file was moved or removed while Quibo ran.";  // READONLY_DBMOVED
    switch (code & 0xff) {
    case 8: return where + ": the database file or its folder is read-only.";
    case 10: return where + ": the disk reported an error.";
    case 13: return where + ": the disk is full.";
    case 14: return where + ": the folder cannot be written to.";
    default: return std::nullopt;
    }
}

void Database::refuseWritesToADamagedFile() {
    if (!checkedBeforeWriting_) {
        checkedBeforeWriting_ = true;
        // The first problem found is enough: it stops every write.
        const auto rows = run("PRAGMA quick_check(1)", {});
        const std::string verdict = rows.empty() ? "no answer" : rows.front().bytesAt(0);
        if (verdict != "ok") damaged(DatabaseError(SQLITE_CORRUPT, "database disk image is malformed (" + verdict + ")"));
    }
    if (damage_) throw *damage_;
}

DatabaseDamaged Database::damaged(const DatabaseError& report) {
    // SQLite's first report stands: later ones are its consequences.
    if (!damage_)
        damage_.emplace(report.code, "The database " + file_.string() + " is damaged (" + report.what() +
                                         "). Nothing more is saved to it, so that it can be recovered.");
    return *damage_;
}

void Database::execute(std::string_view sql, const Arguments& arguments) { run(sql, arguments); }

std::vector<Row> Database::fetchAll(std::string_view sql, const Arguments& arguments) { return run(sql, arguments); }

std::optional<Row> Database::fetchOne(std::string_view sql, const Arguments& arguments) {
    auto rows = fetchAll(sql, arguments);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::vector<std::string> Database::fetchAllBytes(std::string_view sql, const Arguments& arguments) {
    auto rows = fetchAll(sql, arguments);
    std::vector<std::string> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(row.bytesAt(0));
    return out;
}

std::optional<std::string> Database::fetchOneBytes(std::string_view sql, const Arguments& arguments) {
    auto row = fetchOne(sql, arguments);
    if (!row) return std::nullopt;
    return row->bytesAt(0);
}

bool Database::isInTransaction() const { return sqlite3_get_autocommit(connection_) == 0; }

void Database::rollbackIfNeeded() noexcept {
    // SQLite may already have rolled back on its own (a full disk, an interrupted statement).
    if (isInTransaction()) sqlite3_exec(connection_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
}

}  // namespace lumeno
