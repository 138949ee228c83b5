/*
 * Exercises a SQLite-backed queue whose write and read hand a Database to a callback and let its
 * exceptions reach the caller. The tests work on a file in a temporary folder and mostly check a
 * write with a separate read afterwards, so they see what was committed rather than what was
 * attempted. They cover rollback, argument binding, typed column access, misuse of the queue,
 * turns between threads and files that cannot be opened.
 */
#include "Database/DatabaseError.hpp"
#include "Database/DatabaseQueue.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sqlite3.h>
#include <thread>

using namespace lumeno;

namespace {

// Takes the first column of the first row. The query must yield at least one row, since front() on
// an empty result is undefined, and the value must be stored as an integer, or std::get throws.
std::int64_t count(DatabaseQueue& queue, const char* sql) {
    return queue.read([&](Database& db) { return std::get<std::int64_t>(db.fetchAll(sql).front().values()[0].storage); });
}

}  // namespace

TEST(DatabaseQueueTests, RejectedStatementRollsBackTheWholeWrite) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    queue.write([](Database& db) {
        db.execute("CREATE TABLE parents (id TEXT PRIMARY KEY)");
        db.execute("CREATE TABLE children (id TEXT PRIMARY KEY, parentID TEXT NOT NULL REFERENCES parents(id))");
    });

    // A constraint failing in the second statement undoes the first.
    EXPECT_THROW(queue.write([](Database& db) {
        db.execute("INSERT INTO parents (id) VALUES (?)", {"a"});
        db.execute("INSERT INTO parents (id) VALUES (?)", {"a"});
    }), DatabaseError);
    EXPECT_EQ(count(queue, "SELECT count(*) FROM parents"), 0);

    // Foreign keys are enforced on the queue's connection.
    try {
        queue.write([](Database& db) {
            // This insert is valid by itself, so the count of 0 below shows that the failure of
            // the next statement undid it.
            db.execute("INSERT INTO parents (id) VALUES (?)", {"p"});
            db.execute("INSERT INTO children (id, parentID) VALUES (?, ?)", {"c", "nobody"});
        });
        FAIL() << "expected a foreign-key error";
    } catch (const DatabaseError& error) {
        // This is an extended SQLite result code; the plain SQLITE_CONSTRAINT would not tell a
        // missing parent from a duplicate key.
        EXPECT_EQ(error.code, SQLITE_CONSTRAINT_FOREIGNKEY);
        EXPECT_NE(std::string(error.what()).find("FOREIGN KEY"), std::string::npos);
    }
    EXPECT_EQ(count(queue, "SELECT count(*) FROM parents"), 0);

    // An error thrown by the work itself rolls back too, and reaches the caller unchanged.
    EXPECT_THROW(queue.write([](Database& db) {
        db.execute("INSERT INTO parents (id) VALUES (?)", {"q"});
        throw std::out_of_range("stop");
    }), std::out_of_range);
    EXPECT_EQ(count(queue, "SELECT count(*) FROM parents"), 0);
}

TEST(DatabaseQueueTests, ArgumentsAreBoundAndComeBackExactly) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    const std::string hostile = "x'); DROP TABLE items; --";
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after "a".
    const std::string binary("a\0b", 3);
    queue.write([&](Database& db) {
        db.execute("CREATE TABLE items (t TEXT, n DOUBLE, i INTEGER, b BLOB, e TEXT)");
        // 2^40 (1099511627776) does not fit in 32 bits, yet a double holds it exactly, so number()
        // can be compared for equality below.
        db.execute("INSERT INTO items VALUES (?, ?, ?, ?, ?)",
                   {hostile, 1.5, std::int64_t{1} << 40, Blob{binary}, std::string()});
    });
    auto row = queue.read([](Database& db) { return db.fetchOne("SELECT * FROM items"); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("t"), hostile);
    EXPECT_EQ(row->number("n"), 1.5);
    EXPECT_EQ(row->number("i"), static_cast<double>(std::int64_t{1} << 40));
    EXPECT_EQ(row->bytes("b"), binary);
    EXPECT_EQ(row->optionalText("e"), std::string());  // empty text is not NULL

    // One placeholder with two arguments is refused, and so is a second statement after the
    // semicolon. The count of 1 then shows that the table is still there.
    EXPECT_THROW(queue.write([](Database& db) { db.execute("SELECT ?", {1, 2}); }), std::invalid_argument);
    EXPECT_THROW(queue.write([](Database& db) { db.execute("SELECT 1; DROP TABLE items"); }), std::invalid_argument);
    EXPECT_EQ(count(queue, "SELECT count(*) FROM items"), 1);
}

TEST(DatabaseQueueTests, RowReadingReportsMissingNullAndMistypedColumns) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    queue.write([](Database& db) {
        db.execute("CREATE TABLE r (t TEXT, n DOUBLE, flag BOOLEAN, b BLOB)");
        // SQLite keeps text that does not convert to a number as text, whatever the declared
        // column type, so 'abc' and 'yes' reach the typed readers as strings.
        db.execute("INSERT INTO r VALUES (NULL, 'abc', 'yes', NULL)");
    });
    auto row = *queue.read([](Database& db) { return db.fetchOne("SELECT * FROM r"); });
    EXPECT_THROW(row.text("t"), DecodingError);        // NULL where text is required
    EXPECT_EQ(row.optionalText("t"), std::nullopt);
    EXPECT_THROW(row.number("n"), DecodingError);      // text in a number column
    EXPECT_THROW(row.boolean("flag"), DecodingError);
    EXPECT_EQ(row.optionalBytes("b"), std::nullopt);
    EXPECT_THROW(row.text("missing"), DecodingError);
    // In arithmetic SQLite takes 'abc' as 0, so n + 1 gives the number 1, which is not a blob.
    EXPECT_THROW(queue.read([](Database& db) { return db.fetchAllBytes("SELECT n + 1 FROM r"); }), DecodingError);
}

TEST(DatabaseQueueTests, ReadCannotWriteAndQueueCannotBeReentered) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    queue.write([](Database& db) { db.execute("CREATE TABLE t (a)"); });
    EXPECT_THROW(queue.read([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); }), DatabaseError);
    EXPECT_EQ(count(queue, "SELECT count(*) FROM t"), 0);
    // count calls read while this thread is still inside write; the queue must report that instead
    // of waiting for itself.
    EXPECT_THROW(queue.write([&](Database&) { count(queue, "SELECT 1"); }), std::logic_error);
    queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });  // usable afterwards
    EXPECT_EQ(count(queue, "SELECT count(*) FROM t"), 1);
}

TEST(DatabaseQueueTests, WritesFromManyThreadsAreSerialised) {
    TemporaryFolder folder;
    DatabaseQueue queue(folder / "db.sqlite");
    queue.write([](Database& db) {
        db.execute("CREATE TABLE counter (value INTEGER NOT NULL)");
        db.execute("INSERT INTO counter VALUES (0)");
    });
    std::vector<std::thread> threads;
    // Eight threads with eight increments each must reach exactly 64. If two turns overlapped and
    // both read 5, both would write 6 and one increment would be lost.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 8; ++i)
                queue.write([](Database& db) {
                    // Read, then write what was read plus one: lost updates show if turns overlap.
                    double value = db.fetchOne("SELECT value FROM counter")->number("value");
                    db.execute("UPDATE counter SET value = ?", {static_cast<std::int64_t>(value) + 1});
                });
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count(queue, "SELECT value FROM counter"), 64);
}

TEST(DatabaseQueueTests, OpeningAFileThatIsNotADatabaseFailsAndKeepsTheFile) {
    TemporaryFolder folder;
    const auto file = folder / "notes.txt";
    const std::string contents(4096, 'q');
    std::ofstream(file) << contents;
    // The file lacks the SQLite header, and the constructor itself must notice, not a later query.
    EXPECT_THROW(DatabaseQueue{file}, DatabaseError);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents);

    // The parent folder does not exist, and opening fails rather than creating it.
    EXPECT_THROW(DatabaseQueue{folder / "missing" / "db.sqlite"}, DatabaseError);
}
