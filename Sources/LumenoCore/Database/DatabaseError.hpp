#pragma once

// The one error of the SQLite access layer: a statement SQLite rejected (a constraint, a foreign
// key naming no row, a full or read-only disk, a file that is not a database). Callers pass it
// on unchanged; what() is SQLite's own explanation, except where the file's place is what went
// wrong (it cannot be written, its disk is full or failed): what() then says so, naming the
// folder, as the error of a damaged file names the file.

#include <stdexcept>
#include <string>

namespace lumeno {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string& message)
        : std::runtime_error("SQLite error " + std::to_string(code) + ": " + message), code(code) {}

    // SQLite's extended result code, e.g. 787 for a foreign-key violation.
    int code;

    // SQLite found the file damaged (SQLITE_CORRUPT) or no database at all (SQLITE_NOTADB).
    static bool isDamage(int code) { return (code & 0xff) == 11 || (code & 0xff) == 26; }

    // An error whose what() is the given sentence rather than SQLite's.
    static DatabaseError described(int code, const std::string& description) {
        return DatabaseError(code, description, Described{});
    }

protected:
    struct Described {};
    DatabaseError(int code, const std::string& description, Described) : std::runtime_error(description), code(code) {}
};

// A file SQLite has found damaged: every later write is refused, so that the file stays as it
// was for recovery. what() names the file and SQLite's first report of the damage, the same
// sentence for every refusal.
class DatabaseDamaged final : public DatabaseError {
public:
    DatabaseDamaged(int code, const std::string& description) : DatabaseError(code, description, Described{}) {}
};

}  // namespace lumeno
