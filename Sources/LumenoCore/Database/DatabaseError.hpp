#pragma once

// The one error of the SQLite access layer: a statement SQLite rejected (a constraint, a foreign
// key naming no row, a full or read-only disk, a file that is not a database). Callers pass it
// on unchanged; what() is SQLite's own explanation.

#include <stdexcept>
#include <string>

namespace lumeno {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const std::string& message)
        : std::runtime_error("SQLite error " + std::to_string(code) + ": " + message), code(code) {}

    // SQLite's extended result code, e.g. 787 for a foreign-key violation.
    int code;
};

}  // namespace lumeno
