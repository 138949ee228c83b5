#include "Database/Migrator.hpp"

#include "Database/DatabaseError.hpp"

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace lumeno {

namespace {
// The migrator's own bookkeeping; no table of the program's schema shares its name.
constexpr const char* createBookkeeping =
    "CREATE TABLE IF NOT EXISTS appliedMigrations (name TEXT NOT NULL PRIMARY KEY)";

bool hasBookkeeping(Database& database) {
    return database.fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'appliedMigrations'")
        .has_value();
}

}  // namespace

void Migrator::registerMigration(std::string name, Migration migration) {
    for (const Named& existing : migrations_)
        if (existing.name == name) throw std::invalid_argument("The migration \"" + name + "\" is registered twice");
    migrations_.push_back({std::move(name), std::move(migration)});
}

std::vector<std::string> Migrator::appliedMigrations(Database& database) {
    std::vector<std::string> names;
    if (!hasBookkeeping(database)) return names;
    for (const Row& row : database.fetchAll("SELECT name FROM appliedMigrations ORDER BY rowid"))
        names.push_back(row.text("name"));
    return names;
}

std::vector<std::string> Migrator::migrate(DatabaseQueue& queue) const {
    return queue.writeWithoutTransaction([this](Database& database) {
        // Only a file without it gets it: opening a migrated file writes nothing, and so never
        // writes to a damaged one.
        const std::vector<std::string> applied = appliedMigrations(database);
        if (!hasBookkeeping(database)) database.execute(createBookkeeping);
        std::vector<std::string> appliedNow;
        for (const Named& step : migrations_) {
            if (std::find(applied.begin(), applied.end(), step.name) != applied.end()) continue;
            // Foreign keys are checked once when the migration ends rather than statement by
            // statement, so that a migration may rebuild tables in any order. The setting can
            // only change outside a transaction.
            database.execute("PRAGMA foreign_keys = OFF");
            try {
                database.inTransaction([&](Database& db) {
                    step.migration(db);
                    if (auto violation = db.fetchOne("PRAGMA foreign_key_check"))
                        throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                            "FOREIGN KEY constraint failed in table " +
                                                violation->text("table") + " during migration \"" + step.name + "\"");
                    db.execute("INSERT INTO appliedMigrations (name) VALUES (?)", {step.name});
                });
            } catch (...) {
                database.execute("PRAGMA foreign_keys = ON");
                throw;
            }
            database.execute("PRAGMA foreign_keys = ON");
            appliedNow.push_back(step.name);
        }
        return appliedNow;
    });
}

}  // namespace lumeno
