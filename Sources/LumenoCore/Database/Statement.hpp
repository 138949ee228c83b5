#pragma once

// One prepared SQL statement on a connection. Arguments are bound to its "?" placeholders by
// position; the SQL text itself only ever comes from the program.

#include "Database/DatabaseValue.hpp"
#include "Database/Row.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lumeno {

class Statement {
public:
    // Throws DatabaseError when SQLite rejects the text, and std::invalid_argument when it holds
    // more than one statement (a trailing one would otherwise be dropped without a word).
    Statement(sqlite3* connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isReadOnly() const;

    // Binds the arguments, runs the statement to its end and collects every row in memory.
    // The statement is reset afterwards, also when a step fails, so it can be run again.
    std::vector<Row> run(const std::vector<DatabaseValue>& arguments);

private:
    void bind(const std::vector<DatabaseValue>& arguments);
    [[noreturn]] void fail() const;

    sqlite3* connection_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace lumeno
