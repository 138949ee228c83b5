/*
 * Exercises WorkspaceStore on real SQLite files: migrations, workspaces, notes, saved prompts,
 * plans, searches, and the handling of damaged rows and pages. Tests mostly act through the store,
 * then use a second connection to the same file to inspect or spoil what the interface hides. The
 * support directory has to be redirected before a store is built, because a store made without
 * arguments opens its file there. Creation dates are small made-up numbers in most plan tests,
 * which makes the expected order easy to read.
 */
#include "WorkspaceStore.hpp"

#include "Database/DatabaseError.hpp"
#include "Database/Migrator.hpp"
#include "Workspace/AppPaths.hpp"

#include "TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sqlite3.h>
#include <thread>

using namespace lumeno;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Plans built here share their request and optimized prompt, so tests tell them apart by key, date
// or intent, and a search for "rate limiting" matches each one left unchanged. The update date is
// 0.5 after the creation date (3 gives 3.5), so that mixing up the two shows when whole plans are
// compared.
PromptPlan makePlan(std::optional<UUID> workspaceID, std::string cacheKey, Date createdAt,
                    std::string intent = "Add rate limiting") {
    PromptPlan plan;
    plan.id = UUID::random();
    plan.workspaceID = workspaceID;
    plan.originalPrompt = "add rate limiting to /api/login";
    plan.optimizedPrompt = "## Objective\nAdd rate limiting.";
    plan.intent = std::move(intent);
    plan.taskType = TaskType::feature;
    plan.tasks = {{"t1", "Limit", "", {}}};
    plan.provider = "local";
    plan.cacheKey = std::move(cacheKey);
    plan.createdAt = createdAt;
    plan.updatedAt = createdAt + 0.5;
    return plan;
}

// The store's default file lives in the support directory, which these tests point at a
// temporary folder, so that removing a workspace deletes only folders made here.
class WorkspaceStoreTests : public ::testing::Test {
protected:
    void SetUp() override { setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1); }
    void TearDown() override { unsetenv("LUMENO_SUPPORT_DIR"); }

    // This must name the same file that a store without arguments opens, or the second connection
    // would look at a different database.
    fs::path databaseFile() const { return folder / "support" / "lumeno.sqlite"; }
    // A second connection on the same file, for what the store's interface cannot do.
    std::unique_ptr<Database> raw() const { return std::make_unique<Database>(databaseFile()); }

    // Leaves out SQLite's own entries, such as the automatic indexes behind a text primary key or
    // a UNIQUE column, and the migrator's table of applied names. What remains is the schema that
    // the migrations declare. A set is returned because the order of creation does not matter.
    std::set<std::string> schemaNames(const char* type) const {
        std::set<std::string> names;
        for (const Row& row : raw()->fetchAll(
                 "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                 "AND name != 'appliedMigrations'",
                 {type}))
            names.insert(row.text("name"));
        return names;
    }

    TemporaryFolder folder;
};

// The names in the order they are applied. They are also the record kept in the file: a test that
// registers its own first migration under the first name makes the store treat that step as done
// and go on with the second.
const char* const migrationNames[] = {"create-workspaces-and-prompts", "v2-notes-plans-architecture-executions",
                                      "v3-remove-architecture-review-history"};

}  // namespace

TEST_F(WorkspaceStoreTests, NewFileGetsTheWholeSchemaAndReopeningRunsNothing) {
    { WorkspaceStore store; }
    EXPECT_EQ(schemaNames("table"), (std::set<std::string>{"workspaces", "savedPrompts", "notes", "promptPlans"}));
    EXPECT_EQ(schemaNames("index"), (std::set<std::string>{"savedPrompts_on_workspaceID", "notes_on_workspaceID",
                                                           "promptPlans_on_workspaceID", "promptPlans_on_cacheKey"}));
    EXPECT_THAT(Migrator::appliedMigrations(*raw()), ElementsAre(migrationNames[0], migrationNames[1], migrationNames[2]));

    // Columns in order: name, declared type, NOT NULL, default, primary key.
    struct Column { std::string name, type; std::int64_t notNull; std::optional<std::string> defaultValue; std::int64_t pk; };
    const std::pair<const char*, std::vector<Column>> tables[] = {
        {"workspaces", {{"id", "TEXT", 0, {}, 1}, {"name", "TEXT", 1, {}, 0}, {"path", "TEXT", 1, {}, 0},
                        {"bookmark", "BLOB", 0, {}, 0}, {"notes", "TEXT", 1, "''", 0},
                        {"createdAt", "DOUBLE", 1, {}, 0}, {"lastOpenedAt", "DOUBLE", 1, {}, 0}}},
        {"savedPrompts", {{"id", "TEXT", 0, {}, 1}, {"workspaceID", "TEXT", 1, {}, 0}, {"title", "TEXT", 1, {}, 0},
                          {"prompt", "TEXT", 1, {}, 0}, {"createdAt", "DOUBLE", 1, {}, 0},
                          {"updatedAt", "DOUBLE", 1, "0", 0}, {"planID", "TEXT", 0, {}, 0}}},
        {"notes", {{"id", "TEXT", 0, {}, 1}, {"workspaceID", "TEXT", 1, {}, 0}, {"title", "TEXT", 1, {}, 0},
                   {"body", "TEXT", 1, {}, 0}, {"includeInContext", "BOOLEAN", 1, "1", 0},
                   {"createdAt", "DOUBLE", 1, {}, 0}, {"updatedAt", "DOUBLE", 1, {}, 0}}},
        {"promptPlans", {{"id", "TEXT", 0, {}, 1}, {"workspaceID", "TEXT", 0, {}, 0}, {"cacheKey", "TEXT", 0, {}, 0},
                         {"json", "BLOB", 1, {}, 0}, {"createdAt", "DOUBLE", 1, {}, 0},
                         {"updatedAt", "DOUBLE", 1, {}, 0}}},
    };
    auto db = raw();
    for (const auto& [table, expected] : tables) {
        SCOPED_TRACE(table);
        auto rows = db->fetchAll(std::string("PRAGMA table_info(") + table + ")");
        // The sizes are asserted before the loop because it uses the row number to index the
        // expected columns as well.
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(rows[i].text("name"), expected[i].name);
            EXPECT_EQ(rows[i].text("type"), expected[i].type);
            EXPECT_EQ(rows[i].number("notnull"), expected[i].notNull);
            EXPECT_EQ(rows[i].optionalText("dflt_value"), expected[i].defaultValue);
            EXPECT_EQ(rows[i].number("pk"), expected[i].pk);
        }
        auto keys = db->fetchAll(std::string("PRAGMA foreign_key_list(") + table + ")");
        for (const Row& key : keys) {
            EXPECT_EQ(key.text("table"), "workspaces");
            EXPECT_EQ(key.text("from"), "workspaceID");
            EXPECT_EQ(key.text("to"), "id");
            EXPECT_EQ(key.text("on_delete"), "CASCADE");
            EXPECT_EQ(key.text("on_update"), "NO ACTION");
        }
        // The loop above checks nothing when the list is empty, so the count is checked too:
        // workspaces refers to no other table, and each of the other three has exactly one
        // reference, back to its workspace.
        EXPECT_EQ(keys.size(), std::string(table) == "workspaces" ? 0u : 1u);
    }
    // Origin 'u' marks an index that comes from a UNIQUE constraint, which tells it apart from the
    // index of the primary key. Here it is the one that keeps two workspaces from having the same
    // path.
    EXPECT_TRUE(db->fetchOne("SELECT 1 FROM pragma_index_list('workspaces') WHERE \"unique\" = 1 AND origin = 'u'"));

    // Reopening applies nothing: migration 2 would turn this notes text into a note.
    db->execute("INSERT INTO workspaces (id, name, path, notes, createdAt, lastOpenedAt) VALUES (?, 'w', '/w', 'y', 1, 1)",
                {UUID::random().string()});
    // The second connection is closed first, so that the store reopens the file as a new run
    // would.
    db.reset();
    WorkspaceStore reopened;
    EXPECT_EQ(raw()->fetchAll("SELECT * FROM notes").size(), 0u);
    EXPECT_EQ(Migrator::appliedMigrations(*raw()).size(), 3u);
}

TEST_F(WorkspaceStoreTests, FileFromTheFirstMigrationIsBroughtUpToDate) {
    const UUID withNotes = UUID::random(), withoutNotes = UUID::random();
    {
        // The store would make this folder itself, but the old file has to exist before any store
        // is built.
        fs::create_directories(databaseFile().parent_path());
        DatabaseQueue queue(databaseFile());
        Migrator first;
        // The schema as the first release wrote it, with tables of a feature since removed.
        first.registerMigration(migrationNames[0], [&](Database& db) {
            db.execute("CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, path TEXT NOT NULL UNIQUE, "
                       "bookmark BLOB, notes TEXT NOT NULL DEFAULT '', createdAt DOUBLE NOT NULL, "
                       "lastOpenedAt DOUBLE NOT NULL)");
            db.execute("CREATE TABLE savedPrompts (id TEXT PRIMARY KEY, workspaceID TEXT NOT NULL REFERENCES "
                       "workspaces(id) ON DELETE CASCADE, title TEXT NOT NULL, prompt TEXT NOT NULL, "
                       "createdAt DOUBLE NOT NULL)");
            db.execute("CREATE INDEX savedPrompts_on_workspaceID ON savedPrompts(workspaceID)");
            // One column is enough for these two tables, since the test only asks whether they are
            // gone after the upgrade.
            db.execute("CREATE TABLE executionRecords (id TEXT)");
            db.execute("CREATE TABLE architectureSnapshots (id TEXT)");
            // One workspace has text in its notes column and the next has none, to cover both
            // outcomes of the step that turns this column into a note.
            db.execute("INSERT INTO workspaces (id, name, path, notes, createdAt, lastOpenedAt) VALUES (?, 'a', '/a', 'x', 1, 1)",
                       {withNotes.string()});
            db.execute("INSERT INTO workspaces (id, name, path, notes, createdAt, lastOpenedAt) VALUES (?, 'b', '/b', '', 1, 1)",
                       {withoutNotes.string()});
            // The values follow the old column order: id, workspace, title, prompt, creation date.
            // There is no update date or plan link yet, so both have to come from the upgrade.
            db.execute("INSERT INTO savedPrompts VALUES (?, ?, 'Saved', 'text', 42.25)",
                       {UUID::random().string(), withNotes.string()});
        });
        // Only the first migration is registered here, so the file stops at that stage. The queue
        // closes at the end of the block, before the store opens the file and applies the rest.
        first.migrate(queue);
    }

    WorkspaceStore store;
    auto notes = store.notes(withNotes, "");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Notes");
    EXPECT_EQ(notes[0].body, "x");
    EXPECT_TRUE(notes[0].includeInContext);
    EXPECT_EQ(notes[0].createdAt, notes[0].updatedAt);
    // An empty notes column yields no note rather than a blank one. The total of one row checked
    // next confirms that nothing was stored under another workspace either.
    EXPECT_TRUE(store.notes(withoutNotes, "").empty());
    EXPECT_EQ(raw()->fetchAll("SELECT * FROM notes").size(), 1u);

    auto saved = store.savedPrompts(withNotes, "");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].createdAt, 42.25);
    // The added column has a default of 0, so 42.25 shows that the upgrade filled it from the
    // creation date of the existing row.
    EXPECT_EQ(saved[0].updatedAt, 42.25);
    EXPECT_EQ(saved[0].planID, std::nullopt);

    EXPECT_EQ(schemaNames("table"), (std::set<std::string>{"workspaces", "savedPrompts", "notes", "promptPlans"}));
}

TEST_F(WorkspaceStoreTests, SameFolderIsAddedOnceWhateverItsSpelling) {
    WorkspaceStore store;
    Workspace added = store.addDirectory("/t/p");
    EXPECT_EQ(added.name, "p");
    EXPECT_EQ(added.path, "/t/p");
    EXPECT_EQ(added.bookmark, std::nullopt);
    EXPECT_EQ(store.workspace(added.id), added);

    // Repeated, trailing and dotted forms all come down to /t/p before the comparison. In
    // "/t/q/../p/" the step into q and back cancels out, and q is never created by the test. The
    // message shows the cleaned path, not the spelling that was passed in.
    for (const char* spelling : {"/t/p", "/t/p/", "/t/./p", "/t/q/../p/"}) {
        SCOPED_TRACE(spelling);
        try {
            store.addDirectory(spelling);
            ADD_FAILURE() << "expected a duplicate";
        } catch (const WorkspaceStoreError& error) {
            EXPECT_EQ(error.kind, WorkspaceStoreError::Kind::duplicateDirectory);
            EXPECT_STREQ(error.what(), "/t/p is already a workspace.");
        }
    }
    // Another letter case, or the same folder through a symbolic link, is another path.
    store.addDirectory("/t/P");
    fs::create_directories(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    store.addDirectory(folder / "real");
    store.addDirectory(folder / "link");
    // The four are /t/p, /t/P, the real folder and the link to it. None of the refused spellings
    // has left a row behind.
    EXPECT_EQ(store.workspaces().size(), 4u);
    EXPECT_EQ(WorkspaceStoreError::workspaceNotFound().what(), std::string("That workspace no longer exists."));
}

TEST_F(WorkspaceStoreTests, ConcurrentAddsOfOneFolderStoreItOnce) {
    WorkspaceStore store;
    // The counters are atomic because eight threads change them at once. They are compared only
    // after all threads have been joined.
    std::atomic<int> added{0}, duplicates{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // An exception that leaves a thread's function ends the whole program, so the expected
            // refusal is caught and counted here. Exactly one thread may get through; the other
            // seven must get the store's own error.
            try {
                store.addDirectory("/t/same");
                ++added;
            } catch (const WorkspaceStoreError&) {
                ++duplicates;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(duplicates, 7);
}

TEST_F(WorkspaceStoreTests, TouchRenameAndUnknownIdentifiers) {
    WorkspaceStore store;
    Workspace first = store.addDirectory("/t/first");
    Workspace second = store.addDirectory("/t/second");
    // The second workspace was added later and would otherwise be listed first. Touching the first
    // one moves its opening date past the other's, which reverses the order.
    store.touch(first.id);
    auto listed = store.workspaces();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, first.id);  // most recently opened first
    EXPECT_GT(listed[0].lastOpenedAt, first.lastOpenedAt);

    // Names are trimmed before they are stored, so "  New  " becomes "New". A name that is blank
    // after trimming is ignored without an error, and the old one stays.
    store.rename(second.id, "  New  ");
    EXPECT_EQ(store.workspace(second.id)->name, "New");
    store.rename(second.id, " \n\t ");
    EXPECT_EQ(store.workspace(second.id)->name, "New");

    const UUID unknown = UUID::random();
    // Writes and deletions aimed at an unknown identifier do nothing and do not throw, while
    // lookups return no value. The final count of two shows that neither touch nor rename added a
    // row.
    EXPECT_NO_THROW(store.touch(unknown));
    EXPECT_NO_THROW(store.rename(unknown, "x"));
    EXPECT_NO_THROW(store.remove(unknown));
    EXPECT_NO_THROW(store.deleteNote(unknown));
    EXPECT_NO_THROW(store.deleteSavedPrompt(unknown));
    EXPECT_EQ(store.workspace(unknown), std::nullopt);
    EXPECT_EQ(store.plan(unknown), std::nullopt);
    EXPECT_EQ(store.workspaces().size(), 2u);
}

TEST_F(WorkspaceStoreTests, RemovingAWorkspaceCascadesAndDeletesOnlyItsFolder) {
    WorkspaceStore store;
    Workspace doomed = store.addDirectory("/t/doomed");
    Workspace kept = store.addDirectory("/t/kept");
    // The doomed workspace gets two notes, three plans and one saved prompt. With three different
    // counts, a mix-up between them would show; the contents are compared as 3, 2, 1 for plans,
    // notes and saved prompts.
    store.save(Note{UUID::random(), doomed.id, "n", "b", true, 1, 2});
    store.save(Note{UUID::random(), doomed.id, "n2", "b", true, 1, 2});
    store.save(makePlan(doomed.id, "k2", 3));
    store.save(makePlan(doomed.id, "k3", 4));
    store.save(SavedPrompt{UUID::random(), doomed.id, "s", "p", std::nullopt, 1, 2});
    store.save(makePlan(doomed.id, "k", 1));
    // This plan shares its key with one of the doomed plans but belongs to no workspace, so it
    // would be lost if plans were deleted by key instead of by workspace.
    const PromptPlan loose = makePlan(std::nullopt, "k", 2);
    store.save(loose);
    // Both workspaces get a folder with a file in it, so that the checks below can tell deleting
    // one folder from deleting their common parent.
    for (const Workspace& w : {doomed, kept}) {
        fs::create_directories(AppPaths::workspaceDirectory(w.id));
        std::ofstream(AppPaths::workspaceDirectory(w.id) / "file-index.json") << "{}";
    }

    // What removing it would take with it, counted beforehand; the loose plan is nobody's.
    EXPECT_EQ(store.contents(doomed.id), (WorkspaceContents{3, 2, 1}));
    EXPECT_EQ(store.contents(kept.id), (WorkspaceContents{0, 0, 0}));

    store.remove(doomed.id);
    EXPECT_EQ(store.workspace(doomed.id), std::nullopt);
    EXPECT_EQ(store.contents(doomed.id), (WorkspaceContents{0, 0, 0}));
    auto db = raw();
    EXPECT_EQ(db->fetchAll("SELECT * FROM notes").size(), 0u);
    EXPECT_EQ(db->fetchAll("SELECT * FROM savedPrompts").size(), 0u);
    // A limit of -1 asks for every plan of the workspace, so an empty result means that none is
    // left.
    EXPECT_TRUE(store.plans(doomed.id, -1).empty());
    EXPECT_EQ(store.plan(loose.id), loose);
    EXPECT_FALSE(fs::exists(AppPaths::workspaceDirectory(doomed.id)));
    EXPECT_TRUE(fs::exists(AppPaths::workspaceDirectory(kept.id) / "file-index.json"));
    EXPECT_TRUE(fs::exists(databaseFile()));

    // A workspace that never had a folder is removed all the same.
    store.remove(kept.id);
    Workspace folderless = store.addDirectory("/t/folderless");
    EXPECT_NO_THROW(store.remove(folderless.id));
    EXPECT_TRUE(store.workspaces().empty());
}

TEST_F(WorkspaceStoreTests, RecordsForAnUnknownWorkspaceFailAndStoreNothing) {
    WorkspaceStore store;
    const UUID unknown = UUID::random();
    const PromptPlan plan = makePlan(unknown, "k", 1);
    // Runs one save that has to be refused. The code compared is SQLite's extended one for foreign
    // keys, so a refusal for another kind of constraint, such as a duplicate or a missing value,
    // fails the test.
    auto expectForeignKeyError = [](auto&& save) {
        try {
            save();
            ADD_FAILURE() << "expected a foreign-key error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code, SQLITE_CONSTRAINT_FOREIGNKEY);
        }
    };
    expectForeignKeyError([&] { store.save(Note{UUID::random(), unknown, "n", "b", true, 1, 1}); });
    expectForeignKeyError([&] { store.save(SavedPrompt{UUID::random(), unknown, "s", "p", std::nullopt, 1, 1}); });
    expectForeignKeyError([&] { store.save(plan); });
    // The failed plan must be absent both by id and by key. The second connection then counts the
    // rows of all three tables, which also covers the note and the saved prompt.
    EXPECT_EQ(store.plan(plan.id), std::nullopt);
    EXPECT_EQ(store.cachedPlan("k"), std::nullopt);
    auto db = raw();
    for (const char* table : {"notes", "savedPrompts", "promptPlans"})
        EXPECT_EQ(db->fetchAll(std::string("SELECT * FROM ") + table).size(), 0u) << table;
}

TEST_F(WorkspaceStoreTests, NoteAndSavedPromptSearchFindsExactlyTheRowsHoldingTheText) {
    WorkspaceStore store;
    const UUID w = store.addDirectory("/t/w").id;
    const UUID other = store.addDirectory("/t/other").id;
    struct Seed { const char* title; const char* body; Date updatedAt; };
    // Each seed is stored both as a note and as a saved prompt. The texts come in pairs that
    // differ only if % and _ are taken literally: as LIKE wildcards, "a_b" would also find "axb"
    // and "100%" would also find "1000 rows". The update dates are out of list order, so that
    // sorting is tested as well.
    const Seed seeds[] = {{"rate", "100% done", 5}, {"ratio", "1000 rows", 4}, {"a_b", "x", 3},
                          {"axb", "y", 2},         {"two words", "z", 1},     {"Hello", "back\\slash", 6}};
    for (const Seed& s : seeds) {
        store.save(Note{UUID::random(), w, s.title, s.body, false, 0, s.updatedAt});
        store.save(SavedPrompt{UUID::random(), w, s.title, s.body, std::nullopt, 0, s.updatedAt});
    }
    // This note matches "rate" and has the newest date of all, so a search that left out the
    // workspace would put it first.
    store.save(Note{UUID::random(), other, "rate", "elsewhere", true, 0, 9});

    struct Case { const char* query; std::vector<std::string> titles; };
    // Titles are expected by falling update date, and a match in either title or body counts. The
    // query is not trimmed here: a single space finds "100% done", "1000 rows" and "two words",
    // dated 5, 4 and 1. The escaped backslash is one character and matches the body of "Hello".
    const Case cases[] = {
        {"", {"Hello", "rate", "ratio", "a_b", "axb", "two words"}},  // all, newest update first
        {" ", {"rate", "ratio", "two words"}},
        {"%", {"rate"}},
        {"100%", {"rate"}},
        {"a_b", {"a_b"}},
        {"_", {"a_b"}},
        {"hello", {"Hello"}},  // ASCII letters in either case
        {"\\", {"Hello"}},
        {"rat", {"rate", "ratio"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> notes, saved;
        for (const Note& n : store.notes(w, c.query)) {
            EXPECT_EQ(n.workspaceID, w);
            notes.push_back(n.title);
        }
        for (const SavedPrompt& s : store.savedPrompts(w, c.query)) saved.push_back(s.title);
        EXPECT_EQ(notes, c.titles);
        EXPECT_EQ(saved, c.titles);
    }
}

TEST_F(WorkspaceStoreTests, NotesAndSavedPromptsAreReplacedByIdAndDeleted) {
    WorkspaceStore store;
    const UUID w = store.addDirectory("/t/w").id;
    Note note{UUID::random(), w, "t", "b", false, 1.25, 2.5};
    store.save(note);
    note.body = "changed";
    note.includeInContext = true;
    store.save(note);
    // The second save used the same id, so there must be one row, holding the changed body and
    // flag.
    EXPECT_THAT(store.notes(w, ""), ElementsAre(note));

    // The plan id is random and no such plan exists, yet the save goes through: only the workspace
    // of a saved prompt is held by a foreign key, not its plan.
    SavedPrompt linked{UUID::random(), w, "t", "p", UUID::random(), 1.25, 2.5};
    SavedPrompt unlinked{UUID::random(), w, "u", "q", std::nullopt, 1, 1};
    store.save(linked);
    store.save(unlinked);
    EXPECT_THAT(store.savedPrompts(w, ""), ElementsAre(linked, unlinked));

    store.deleteNote(note.id);
    store.deleteSavedPrompt(linked.id);
    EXPECT_TRUE(store.notes(w, "").empty());
    EXPECT_THAT(store.savedPrompts(w, ""), ElementsAre(unlinked));

    // Identifier text that is no UUID still gives a record; the row stays as it is.
    raw()->execute("UPDATE savedPrompts SET id = 'not-an-id', planID = 'also-not'");
    auto read = store.savedPrompts(w, "");
    ASSERT_EQ(read.size(), 1u);
    // The unreadable id is replaced in the record by some other identifier, and the unreadable
    // plan link is read as none. The stored text must not be rewritten by the read, which the last
    // line checks.
    EXPECT_NE(read[0].id, unlinked.id);
    EXPECT_EQ(read[0].planID, std::nullopt);
    EXPECT_EQ(raw()->fetchOne("SELECT id FROM savedPrompts")->text("id"), "not-an-id");
}

TEST_F(WorkspaceStoreTests, PlansAreStoredWholeAndFoundByIdKeyAndWorkspace) {
    WorkspaceStore store;
    const UUID a = store.addDirectory("/t/a").id;
    const UUID b = store.addDirectory("/t/b").id;
    // The first two plans share a key across two workspaces, and the third is newer than both
    // under a different key. A lookup that ignored the key would therefore return the third.
    PromptPlan older = makePlan(a, "key", 10);
    PromptPlan newer = makePlan(b, "key", 20);
    PromptPlan unrelated = makePlan(a, "", 30);
    // These optional parts are filled in so that the comparison after reading covers them too, not
    // only the fields that makePlan sets.
    older.trace = PipelineTrace{"complex"};
    older.terminology = std::vector<std::string>{"timeout: how long to wait"};
    // The newer plan is saved before the older one, so that the order of insertion cannot pass for
    // the order by date.
    for (const PromptPlan& p : {newer, older, unrelated}) store.save(p);

    EXPECT_EQ(store.plan(older.id), older);
    EXPECT_EQ(store.cachedPlan("key"), newer);  // the newest, from any workspace
    EXPECT_EQ(store.cachedPlan(""), unrelated);
    // Keys are compared exactly, upper and lower case included, unlike the text searches.
    EXPECT_EQ(store.cachedPlan("KEY"), std::nullopt);
    EXPECT_THAT(store.plans(a, -1), ElementsAre(unrelated, older));
    // Here a limit of 0 gives an empty list, whereas recentPlans raises it to 1.
    EXPECT_TRUE(store.plans(a, 0).empty());
    EXPECT_THAT(store.plans(a, 1), ElementsAre(unrelated));
    EXPECT_EQ(raw()->fetchOne("SELECT cacheKey FROM promptPlans WHERE id = ?", {unrelated.id.string()})
                  ->optionalText("cacheKey"),
              std::string());  // an empty key is stored as text, not NULL

    // Saving under the same id replaces the row whole.
    PromptPlan revised = older;
    revised.intent = "Revised";
    revised.createdAt = 40;
    store.save(revised);
    // The three plans remain three rows, as the revised one took the place of the old.
    EXPECT_EQ(raw()->fetchAll("SELECT id FROM promptPlans").size(), 3u);
    EXPECT_EQ(store.plan(older.id), revised);
    // With its creation date moved from 10 to 40, the revised plan is now newer than the other one
    // under this key, dated 20, and so becomes the cached answer.
    EXPECT_EQ(store.cachedPlan("key"), revised);
}

TEST_F(WorkspaceStoreTests, RecentPlansTrimsTheQueryAndClampsTheLimit) {
    WorkspaceStore store;
    {
        // 501 plans in one transaction, faster than 501 separate saves.
        auto db = raw();
        db->inTransaction([](Database& db) {
            // The loop number serves as the creation date, from 0 to 500. Only plan 7 mentions
            // "100%"; the others say "Plan 1000", which would match as well if the percent sign
            // acted as a wildcard.
            for (int i = 0; i < 501; ++i) {
                PromptPlan p = makePlan(std::nullopt, "k", i, i == 7 ? "Raise the limit to 100%" : "Plan 1000");
                // The values follow the table's column order: id, workspace, key, document,
                // creation date, update date. The document is wrapped as a blob, the type the
                // column is declared with.
                db.execute("INSERT INTO promptPlans VALUES (?, NULL, ?, ?, ?, ?)",
                           {p.id.string(), p.cacheKey, Blob{encodePlan(p)}, p.createdAt, p.updatedAt});
            }
        });
    }
    struct Case { const char* query; std::int64_t limit; std::size_t expected; };
    // The limit is held between 1 and 500: 0 and -5 give one plan, and 10000 gives 500 of the 501.
    // Space around the query is removed, so " 100% " still finds its one plan and a query of
    // blanks lists like an empty one. Letter case does not matter: "PLAN" matches and is cut to
    // three.
    const Case cases[] = {
        {"", 0, 1},     {"", -5, 1},        {"", 10000, 500}, {"", 20, 20},
        {"  \n ", 20, 20}, {"plan 1000", 1000, 500}, {"PLAN", 3, 3},  {"100%", 50, 1},
        {" 100% ", 50, 1}, {"nowhere", 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.query + "\" limit " + std::to_string(c.limit));
        EXPECT_EQ(store.recentPlans(c.query, c.limit).size(), c.expected);
    }
    auto newest = store.recentPlans("", 2);
    ASSERT_EQ(newest.size(), 2u);
    // Order is by creation date, newest first, so the last two numbers of the loop come back.
    EXPECT_EQ(newest[0].createdAt, 500);
    EXPECT_EQ(newest[1].createdAt, 499);
    EXPECT_EQ(store.recentPlans("100%", 5).at(0).intent, "Raise the limit to 100%");
}

TEST_F(WorkspaceStoreTests, RecentPlansMatchesThePlansOwnTextsNotTheirStoredForm) {
    WorkspaceStore store;
    PromptPlan byRequest = makePlan(std::nullopt, "a", 1);
    byRequest.originalPrompt = "rotate the Signing keys";
    PromptPlan byIntent = makePlan(std::nullopt, "b", 2, "Rotate the signing KEYS");
    PromptPlan byPrompt = makePlan(std::nullopt, "c", 3);
    byPrompt.optimizedPrompt = "## Objective\nRotate the signing keys \"now\".";
    // The words occur here only among the constraints, which the search does not look at. As the
    // newest of the four, this plan would head the list if it did.
    PromptPlan byConstraintOnly = makePlan(std::nullopt, "d", 4);
    byConstraintOnly.constraints = {"signing keys stay in the vault"};
    // The list holds pointers so that the plans are not copied into it.
    for (const PromptPlan* plan : {&byRequest, &byIntent, &byPrompt, &byConstraintOnly}) store.save(*plan);

    struct Case { const char* query; std::vector<Date> createdAt; };
    // Plans are identified by creation date, newest first. The first query finds 3, 2 and 1
    // through the optimized prompt, the intent and the request, each with its own letter case. The
    // query "\\n" is a backslash and an n, as a line break is written inside JSON, so it must find
    // nothing. The later one with a real line break finds plan 3 only, as the others have "Add"
    // after that heading.
    const Case cases[] = {
        {"signing keys", {3, 2, 1}},
        // Key names, escapes and the JSON's own punctuation are not the plan's text.
        {"intent", {}},
        {"originalPrompt", {}},
        {"taskType", {}},
        {"\\n", {}},
        {"\":\"", {}},
        // The texts are matched as they read, line breaks and quotes included.
        {"Objective\nRotate", {3}},
        {"\"now\"", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<Date> found;
        for (const PromptPlan& plan : store.recentPlans(c.query, 100)) found.push_back(plan.createdAt);
        EXPECT_EQ(found, c.createdAt);
    }
}

TEST_F(WorkspaceStoreTests, RecentPlansFindsAMatchOlderThanTheNewestRowsBeforeTheLimit) {
    WorkspaceStore store;
    {
        auto db = raw();
        db->inTransaction([](Database& db) {
            for (int i = 0; i < 300; ++i) {
                // Only plan 0, the oldest, mentions tokens. If the newest 100 rows were taken
                // first and searched afterwards, just the plans 200 to 299 would be looked at and
                // the match would be missed. The limit must apply to matches, not to rows read.
                PromptPlan p = makePlan(std::nullopt, "k", i, i == 0 ? "The oldest plan, about tokens" : "Plan");
                db.execute("INSERT INTO promptPlans VALUES (?, NULL, ?, ?, ?, ?)",
                           {p.id.string(), p.cacheKey, Blob{encodePlan(p)}, p.createdAt, p.updatedAt});
            }
        });
    }
    const auto found = store.recentPlans("tokens", 100);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].createdAt, 0);
}

TEST_F(WorkspaceStoreTests, RecentPlansSkipsADocumentThatIsNotJsonWhenSearching) {
    WorkspaceStore store;
    const PromptPlan good = makePlan(std::nullopt, "good", 1);
    const PromptPlan bad = makePlan(std::nullopt, "bad", 2);
    store.save(good);
    store.save(bad);
    // The cast keeps the stored value a blob, so that only its content is wrong and not its type.
    raw()->execute("UPDATE promptPlans SET json = CAST(? AS BLOB) WHERE id = ?", {"not json at all", bad.id.string()});
    // Both plans held the searched words when they were saved, and the spoiled one is the newer.
    // It must be passed over without an error and without hiding the good one.
    EXPECT_EQ(store.recentPlans("rate limiting", 10), std::vector<PromptPlan>{good});
}

TEST_F(WorkspaceStoreTests, UndecodableRowsFailTheReadsThatReachThem) {
    WorkspaceStore store;
    const UUID w = store.addDirectory("/t/w").id;
    const PromptPlan good = makePlan(w, "good", 1);
    const PromptPlan bad = makePlan(w, "bad", 2);
    store.save(good);
    store.save(bad);
    // This document is valid JSON but lacks what a plan needs, so it fails in decoding rather than
    // in parsing.
    raw()->execute("UPDATE promptPlans SET json = CAST(? AS BLOB) WHERE id = ?", {R"({"id":"x"})", bad.id.string()});

    EXPECT_THROW(store.plans(w, -1), DecodingError);
    EXPECT_THROW(store.plan(bad.id), DecodingError);
    EXPECT_THROW(store.cachedPlan("bad"), DecodingError);
    // The good plan lies in the same table and workspace, but this lookup never reaches the
    // spoiled row and so succeeds.
    EXPECT_EQ(store.cachedPlan("good"), good);

    // A damaged column fails the read as well, instead of becoming a default.
    raw()->execute("UPDATE workspaces SET createdAt = 'yesterday'");
    // SQLite accepts text in a column declared DOUBLE and keeps it as text when it does not look
    // like a number. The value therefore gets into the table, and the error arises only when the
    // store reads it.
    EXPECT_THROW(store.workspaces(), DecodingError);
    EXPECT_THROW(store.workspace(w), DecodingError);
}

namespace {

// Reads the whole file in binary mode, so that two states of it can be compared byte for byte.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites a leaf page in the middle of the plans' b-tree with bytes that are no page at all.
void damageAPlanPage(const fs::path& file) {
    // Both numbers are read over a connection that closes at the end of the block, so no
    // connection from this function is open while the file is changed underneath SQLite.
    std::int64_t page = 0, pageSize = 0;
    {
        Database database(file);
        const auto leaves =
            database.fetchAll("SELECT pageno FROM dbstat WHERE name = 'promptPlans' AND pagetype = 'leaf' ORDER BY pageno");
        // With at least three leaves, the middle one is neither the first nor the last, so reading
        // in table order meets intact pages before the damaged one.
        ASSERT_GE(leaves.size(), 3u);
        page = static_cast<std::int64_t>(leaves[leaves.size() / 2].number("pageno"));
        pageSize = static_cast<std::int64_t>(database.fetchAll("PRAGMA page_size").front().number("page_size"));
    }
    // Opening for both reading and writing keeps the existing content; opening for output alone
    // would empty the file.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite counts pages from 1, so page 5 with a page size of 4096 starts at byte 16384. Exactly
    // one page is then written, which leaves its neighbours and the file's length as they were.
    out.seekp((page - 1) * pageSize);
    out << std::string(static_cast<std::size_t>(pageSize), '\xA5');
}

}  // namespace

TEST_F(WorkspaceStoreTests, ADamagedFileIsNeverWrittenAgainAndEveryRefusalNamesIt) {
    UUID workspaceID;
    {
        WorkspaceStore store;
        workspaceID = store.addDirectory(folder / "project").id;
        // Two hundred plans with intents of over 300 characters each take up many pages, which
        // gives the damaging function the three leaves it insists on.
        for (int i = 0; i < 200; ++i)
            store.save(makePlan(workspaceID, "key " + std::to_string(i), 1000 + i, "Plan " + std::string(300, 'p')));
    }
    damageAPlanPage(databaseFile());
    // Taken after the damage was done: from here on, any difference means that a store has written
    // to the file.
    const std::string damaged = bytesOf(databaseFile());

    // The damage met by a read of this run, or found by an earlier run and met by none yet.
    struct Case {
        const char* name;
        bool readFirst;
    };
    // Each round opens a new store on the same damaged file. In the second round no read comes
    // first, so the very first write has to be refused without the damage having been met in that
    // store.
    for (const Case c : {Case{"met by a read", true}, Case{"before any read meets it", false}}) {
        SCOPED_TRACE(c.name);
        WorkspaceStore store;
        std::set<std::string> messages;
        // Checks that an operation throws DatabaseDamaged and not just any DatabaseError, and
        // collects the message. Equal messages fall together in the set, so a single entry at the
        // end means that every refusal said the same.
        auto fails = [&](const std::function<void()>& operation) {
            try {
                operation();
                ADD_FAILURE() << "the operation went through";
            } catch (const DatabaseError& error) {
                EXPECT_NE(dynamic_cast<const DatabaseDamaged*>(&error), nullptr) << error.what();
                messages.insert(error.what());
            }
        };
        // A limit of 500 with no search text runs through all 200 plans, so the damaged page is
        // certain to be reached.
        if (c.readFirst) fails([&] { store.recentPlans("", 500); });
        // Notes and workspaces are kept on other pages than the damaged one, which belongs to the
        // plans. Writing them must be refused all the same, as the refusal covers the whole file
        // and not just the broken table.
        fails([&] { store.save(Note{UUID::random(), workspaceID, "n", "b", true, 1, 2}); });
        fails([&] { store.touch(workspaceID); });
        fails([&] { store.rename(workspaceID, "Renamed"); });
        fails([&] { store.save(makePlan(workspaceID, "new key", 5000)); });
        fails([&] { store.addDirectory(folder / "other"); });
        fails([&] { store.remove(workspaceID); });

        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both files in
        // full on failure.
        EXPECT_TRUE(bytesOf(databaseFile()) == damaged) << "the damaged file was written to";
        // Asserted rather than expected, since the next line reads the first entry and an empty
        // set has none.
        ASSERT_EQ(messages.size(), 1u);
        const std::string message = *messages.begin();
        EXPECT_NE(message.find(databaseFile().string()), std::string::npos) << message;
        EXPECT_NE(message.find("database disk image is malformed"), std::string::npos) << message;
        // What is whole can still be read, to be copied out.
        EXPECT_EQ(store.workspaces().size(), 1u);
    }

    // A migration still to run on a damaged file: the opening fails and writes nothing.
    // (SQLite itself, since the store's own layer would refuse to write it.)
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &connection), SQLITE_OK);
    // Removing the record of the last migration makes it count as pending, so that the next store
    // tries to run it on opening.
    const std::string forget = std::string("DELETE FROM appliedMigrations WHERE name = '") + migrationNames[2] + "'";
    EXPECT_EQ(sqlite3_exec(connection, forget.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(connection);
    // The deletion above has itself changed the file, so the earlier copy no longer serves and a
    // new one is taken for the last comparison.
    const std::string pending = bytesOf(databaseFile());
    // Here the constructor itself has to throw, since migrations run while the store is being
    // opened. An exception of another type is not caught and fails the test.
    try {
        WorkspaceStore store;
        ADD_FAILURE() << "a damaged file was opened for a migration";
    } catch (const DatabaseDamaged& error) {
        EXPECT_NE(std::string(error.what()).find(databaseFile().string()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(bytesOf(databaseFile()) == pending) << "the migration wrote to the damaged file";
}

TEST_F(WorkspaceStoreTests, HistoryLeavesOutAPlanItCannotReadAndSaysSoOnce) {
    WorkspaceStore store;
    const PromptPlan older = makePlan(std::nullopt, "older", 1);
    const PromptPlan damaged = makePlan(std::nullopt, "damaged", 2);
    const PromptPlan numbered = makePlan(std::nullopt, "numbered", 3);
    const PromptPlan newer = makePlan(std::nullopt, "newer", 4);
    for (const PromptPlan& plan : {older, damaged, numbered, newer}) store.save(plan);
    // Two kinds of unreadable row: a document that is JSON but no plan, and below it a number
    // where a blob belongs. They lie between two good plans, so the listing has to carry on past
    // them.
    raw()->execute("UPDATE promptPlans SET json = CAST(? AS BLOB) WHERE id = ?", {R"({"id":"x"})", damaged.id.string()});
    raw()->execute("UPDATE promptPlans SET json = 42 WHERE id = ?", {numbered.id.string()});

    ::testing::internal::CaptureStderr();
    // The list is fetched twice with the same store, to show that the result stays the same while
    // the complaint is not repeated.
    for (int listing = 0; listing < 2; ++listing)
        EXPECT_EQ(store.recentPlans("", 10), (std::vector<PromptPlan>{newer, older}));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Two lines in all, one for each unreadable plan. Reporting them again on the second listing
    // would give four.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_THAT(said, ::testing::HasSubstr(damaged.id.string()));
    EXPECT_THAT(said, ::testing::HasSubstr(numbered.id.string()));
}

TEST_F(WorkspaceStoreTests, OpeningFailsWithTheFileSystemsErrorWhenTheFolderCannotBeMade) {
    // A plain file takes the place of a folder in the path, so the folder cannot be created. The
    // caller must receive the file system's error itself, not one from the database layer.
    std::ofstream(folder / "occupied") << "a file where a folder should be";
    EXPECT_THROW(WorkspaceStore(folder / "occupied" / "lumeno.sqlite"), fs::filesystem_error);
    WorkspaceStore elsewhere(folder / "a" / "b" / "own.sqlite");  // an explicit file, folders made
    EXPECT_TRUE(fs::exists(folder / "a" / "b" / "own.sqlite"));
    // A store given its own path must not create the default file as well.
    EXPECT_FALSE(fs::exists(databaseFile()));
}
