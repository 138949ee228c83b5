/*
 * Runs named migrations against temporary databases and checks which ones are recorded as applied.
 * A Migrator collects callbacks by name, migrate runs those the database has not recorded yet and
 * returns their names, and appliedMigrations reads the record back. Each migration stands or falls
 * alone: a failure undoes its own changes, keeps those before it and reaches the caller as a
 * DatabaseError.
 */
#include "Database/DatabaseError.hpp"
#include "Database/Migrator.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

using Names = std::vector<std::string>;

// The name is joined into the SQL because SQLite cannot bind a table name as an argument.
void create(Database& db, const std::string& table) { db.execute("CREATE TABLE " + table + " (id TEXT PRIMARY KEY)"); }

// sqlite_master is SQLite's own list of the schema, so this also answers for a table whose
// creation was rolled back.
bool hasTable(DatabaseQueue& queue, const std::string& table) {
    return queue.read([&](Database& db) {
        return db.fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).has_value();
    });
}

}  // namespace

TEST(MigratorTests, AppliesPendingMigrationsOnceInRegistrationOrder) {
    TemporaryFolder folder;
    Names ran;
    Migrator first;
    first.registerMigration("one", [&](Database& db) { ran.push_back("one"); create(db, "a"); });
    first.registerMigration("two", [&](Database& db) { ran.push_back("two"); create(db, "b"); });
    {
        // The inner scope closes this queue before the file is opened again, so the empty result
        // after reopening must come from what the file stores, not from memory.
        DatabaseQueue queue(folder / "db.sqlite");
        EXPECT_EQ(first.migrate(queue), (Names{"one", "two"}));
        EXPECT_EQ(first.migrate(queue), Names{});
    }
    DatabaseQueue reopened(folder / "db.sqlite");
    EXPECT_EQ(first.migrate(reopened), Names{});
    // The copy keeps "one" and "two", and its callbacks still append to the same ran, so ran would
    // show it if either were run again.
    Migrator later = first;
    later.registerMigration("three", [&](Database& db) { ran.push_back("three"); create(db, "c"); });
    EXPECT_EQ(later.migrate(reopened), Names{"three"});
    EXPECT_EQ(ran, (Names{"one", "two", "three"}));
    EXPECT_EQ(reopened.read([](Database& db) { return Migrator::appliedMigrations(db); }),
              (Names{"one", "two", "three"}));
    // A repeated name is refused at registration, before any database is involved; names are what
    // tells applied migrations from pending ones.
    EXPECT_THROW(later.registerMigration("two", [](Database&) {}), std::invalid_argument);
}

TEST(MigratorTests, FailingMigrationIsRolledBackWhileEarlierOnesStay) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    Migrator migrator;
    migrator.registerMigration("one", [](Database& db) { create(db, "a"); });
    migrator.registerMigration("two", [](Database& db) {
        create(db, "b");
        // No such table exists, so the migration fails after "b" was created, which gives the
        // rollback something to undo.
        db.execute("INSERT INTO nowhere VALUES (1)");
    });
    EXPECT_THROW(migrator.migrate(queue), DatabaseError);
    EXPECT_TRUE(hasTable(queue, "a"));
    EXPECT_FALSE(hasTable(queue, "b"));
    EXPECT_EQ(queue.read([](Database& db) { return Migrator::appliedMigrations(db); }), Names{"one"});
}

TEST(MigratorTests, ForeignKeysAreCheckedOnceAtTheEndOfEachMigration) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    Migrator migrator;
    migrator.registerMigration("schema", [](Database& db) {
        create(db, "parents");
        db.execute("CREATE TABLE children (id TEXT PRIMARY KEY, parentID TEXT REFERENCES parents(id))");
    });
    // A child may come before its parent inside one migration...
    migrator.registerMigration("child-first", [](Database& db) {
        db.execute("INSERT INTO children VALUES ('c1', 'p1')");
        db.execute("INSERT INTO parents VALUES ('p1')");
    });
    // ...but one left without a parent fails its migration.
    migrator.registerMigration("orphan", [](Database& db) { db.execute("INSERT INTO children VALUES ('c2', 'none')"); });
    try {
        migrator.migrate(queue);
        FAIL() << "expected the orphan to fail its migration";
    } catch (const DatabaseError& error) {
        // The message carries the name of the failing migration; "orphan" appears nowhere in its
        // SQL.
        EXPECT_NE(std::string(error.what()).find("orphan"), std::string::npos);
    }
    EXPECT_EQ(queue.read([](Database& db) { return Migrator::appliedMigrations(db); }), (Names{"schema", "child-first"}));
    // Only 'c1' is left: 'c2' went in without an immediate error and was undone when the check at
    // the end failed.
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchAll("SELECT id FROM children").size(); }), 1u);
    // Enforcement is back on for ordinary writes.
    EXPECT_THROW(queue.write([](Database& db) { db.execute("INSERT INTO children VALUES ('c3', 'none')"); }),
                 DatabaseError);
}
