#pragma once

// Ordered, named schema migrations. A database file's schema state is the set of names recorded
// in it; migrating applies, in registration order, every migration whose name is not recorded,
// each in its own transaction with its foreign-key checks made once at its end, and records the
// name in the same transaction. A failing migration is rolled back; those before it stay.

#include "Database/DatabaseQueue.hpp"

#include <functional>
#include <string>
#include <vector>

namespace lumeno {

class Migrator {
public:
    using Migration = std::function<void(Database&)>;

    // Names must be unique: a second registration of a name throws std::invalid_argument.
    void registerMigration(std::string name, Migration migration);

    // Returns the names applied now, in order; empty when the file was up to date.
    std::vector<std::string> migrate(DatabaseQueue& queue) const;

    // The names recorded in the file, in the order they were applied.
    static std::vector<std::string> appliedMigrations(Database& database);

private:
    struct Named {
        std::string name;
        Migration migration;
    };
    std::vector<Named> migrations_;
};

}  // namespace lumeno
