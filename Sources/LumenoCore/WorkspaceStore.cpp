#include "WorkspaceStore.hpp"

#include "Database/Migrator.hpp"
#include "Text/Text.hpp"
#include "Workspace/AppPaths.hpp"

#include <algorithm>
#include <cstdio>

namespace lumeno {

namespace fs = std::filesystem;

namespace {

fs::path preparedDatabaseFile(const std::optional<fs::path>& given) {
    fs::path file = given ? *given : AppPaths::databaseFile();
    // The support directory comes into being here; the path functions never create it.
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    return file;
}

void createWorkspacesAndPrompts(Database& db) {
    db.execute(
        "CREATE TABLE workspaces ("
        "id TEXT PRIMARY KEY, "
        "name TEXT NOT NULL, "
        "path TEXT NOT NULL UNIQUE, "
        "bookmark BLOB, "
        "notes TEXT NOT NULL DEFAULT '', "
        "createdAt DOUBLE NOT NULL, "
        "lastOpenedAt DOUBLE NOT NULL)");
    db.execute(
        "CREATE TABLE savedPrompts ("
        "id TEXT PRIMARY KEY, "
        "workspaceID TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE, "
        "title TEXT NOT NULL, "
        "prompt TEXT NOT NULL, "
        "createdAt DOUBLE NOT NULL)");
    db.execute("CREATE INDEX savedPrompts_on_workspaceID ON savedPrompts(workspaceID)");
}

void addNotesAndPlans(Database& db) {
    db.execute("ALTER TABLE savedPrompts ADD COLUMN updatedAt DOUBLE NOT NULL DEFAULT 0");
    db.execute("ALTER TABLE savedPrompts ADD COLUMN planID TEXT");
    db.execute("UPDATE savedPrompts SET updatedAt = createdAt");
    db.execute(
        "CREATE TABLE notes ("
        "id TEXT PRIMARY KEY, "
        "workspaceID TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE, "
        "title TEXT NOT NULL, "
        "body TEXT NOT NULL, "
        "includeInContext BOOLEAN NOT NULL DEFAULT 1, "
        "createdAt DOUBLE NOT NULL, "
        "updatedAt DOUBLE NOT NULL)");
    db.execute("CREATE INDEX notes_on_workspaceID ON notes(workspaceID)");

    // Each workspace's single notes text becomes one note; all of them share one moment.
    const Date moment = now();
    for (const Row& row : db.fetchAll("SELECT id, notes FROM workspaces WHERE notes != ''")) {
        db.execute(
            "INSERT INTO notes (id, workspaceID, title, body, includeInContext, createdAt, updatedAt) "
            "VALUES (?, ?, 'Notes', ?, 1, ?, ?)",
            {UUID::random().string(), row.text("id"), row.text("notes"), moment, moment});
    }

    db.execute(
        "CREATE TABLE promptPlans ("
        "id TEXT PRIMARY KEY, "
        "workspaceID TEXT REFERENCES workspaces(id) ON DELETE CASCADE, "
        "cacheKey TEXT, "
        "json BLOB NOT NULL, "
        "createdAt DOUBLE NOT NULL, "
        "updatedAt DOUBLE NOT NULL)");
    db.execute("CREATE INDEX promptPlans_on_workspaceID ON promptPlans(workspaceID)");
    db.execute("CREATE INDEX promptPlans_on_cacheKey ON promptPlans(cacheKey)");
}

void removeArchitectureReviewHistory(Database& db) {
    db.execute("DROP TABLE IF EXISTS executionRecords");
    db.execute("DROP TABLE IF EXISTS architectureSnapshots");
}

const Migrator& migrator() {
    static const Migrator instance = [] {
        Migrator m;
        m.registerMigration("create-workspaces-and-prompts", createWorkspacesAndPrompts);
        m.registerMigration("v2-notes-plans-architecture-executions", addNotesAndPlans);
        m.registerMigration("v3-remove-architecture-review-history", removeArchitectureReviewHistory);
        return m;
    }();
    return instance;
}

// Stored text that is not an identifier still yields a record; the row itself is left as it is.
UUID identifierOrFresh(const std::string& text) { return UUID::parse(text).value_or(UUID::random()); }

Workspace workspaceFromRow(const Row& row) {
    return {identifierOrFresh(row.text("id")), row.text("name"),           row.text("path"),
            row.optionalBytes("bookmark"),     row.number("createdAt"),    row.number("lastOpenedAt")};
}

Note noteFromRow(const Row& row, const UUID& workspaceID) {
    return {identifierOrFresh(row.text("id")), workspaceID,
            row.text("title"),                 row.text("body"),
            row.boolean("includeInContext"),   row.number("createdAt"),
            row.number("updatedAt")};
}

SavedPrompt savedPromptFromRow(const Row& row, const UUID& workspaceID) {
    std::optional<UUID> planID;
    if (auto text = row.optionalText("planID")) planID = UUID::parse(*text);
    return {identifierOrFresh(row.text("id")), workspaceID, row.text("title"), row.text("prompt"),
            planID,                            row.number("createdAt"), row.number("updatedAt")};
}

std::vector<PromptPlan> decodedPlans(const std::vector<std::string>& documents) {
    std::vector<PromptPlan> plans;
    plans.reserve(documents.size());
    for (const std::string& document : documents) plans.push_back(decodePlan(document));
    return plans;
}

// The search text as a LIKE pattern that finds exactly the rows containing it: its own "%", "_"
// and the escape character itself are escaped, so "100%" does not match "1000".
std::string containsPattern(std::string_view query) {
    std::string pattern = "%";
    for (char c : query) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// Absolute, dot segments resolved, no trailing separator: "/t/p/" and "/t/./p" are both "/t/p".
// Symbolic links and letter case are left alone.
std::string standardizedPath(const fs::path& folder) {
    std::string path = fs::absolute(folder).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string folderName(const std::string& standardized) {
    std::string name = fs::path(standardized).filename().string();
    return name.empty() ? standardized : name;
}

DatabaseValue optionalIdentifier(const std::optional<UUID>& id) {
    return id ? DatabaseValue(id->string()) : DatabaseValue(nullptr);
}

}  // namespace

WorkspaceStore::WorkspaceStore(const std::optional<fs::path>& databaseFile)
    : database(preparedDatabaseFile(databaseFile)) {
    migrator().migrate(database);
}

std::vector<Workspace> WorkspaceStore::workspaces() {
    return database.read([](Database& db) {
        std::vector<Workspace> out;
        for (const Row& row : db.fetchAll("SELECT * FROM workspaces ORDER BY lastOpenedAt DESC"))
            out.push_back(workspaceFromRow(row));
        return out;
    });
}

std::optional<Workspace> WorkspaceStore::workspace(const UUID& id) {
    return database.read([&](Database& db) -> std::optional<Workspace> {
        auto row = db.fetchOne("SELECT * FROM workspaces WHERE id = ?", {id.string()});
        if (!row) return std::nullopt;
        return workspaceFromRow(*row);
    });
}

Workspace WorkspaceStore::addDirectory(const fs::path& folder) {
    const std::string path = standardizedPath(folder);
    Workspace workspace;
    workspace.id = UUID::random();
    workspace.name = folderName(path);
    workspace.path = path;
    // This platform has no security-scoped bookmarks: the workspace resolves to its path.
    workspace.bookmark = std::nullopt;
    workspace.createdAt = now();
    workspace.lastOpenedAt = now();
    database.write([&](Database& db) {
        if (db.fetchOne("SELECT 1 FROM workspaces WHERE path = ?", {path}))
            throw WorkspaceStoreError::duplicateDirectory(path);
        db.execute(
            "INSERT INTO workspaces (id, name, path, bookmark, notes, createdAt, lastOpenedAt) "
            "VALUES (?, ?, ?, ?, '', ?, ?)",
            {workspace.id.string(), workspace.name, workspace.path, workspace.bookmark, workspace.createdAt,
             workspace.lastOpenedAt});
    });
    return workspace;
}

void WorkspaceStore::touch(const UUID& id) {
    database.write([&](Database& db) {
        db.execute("UPDATE workspaces SET lastOpenedAt = ? WHERE id = ?", {now(), id.string()});
    });
}

void WorkspaceStore::rename(const UUID& id, std::string_view name) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) return;
    database.write(
        [&](Database& db) { db.execute("UPDATE workspaces SET name = ? WHERE id = ?", {trimmed, id.string()}); });
}

void WorkspaceStore::remove(const UUID& id) {
    database.write([&](Database& db) { db.execute("DELETE FROM workspaces WHERE id = ?", {id.string()}); });
    // Only after the delete has committed. The folder is named by the identifier alone, never by
    // anything read from the row, so nothing but Workspaces/<ID> can be deleted.
    std::error_code ignored;
    fs::remove_all(AppPaths::workspaceDirectory(id), ignored);
}

WorkspaceContents WorkspaceStore::contents(const UUID& id) {
    return database.read([&](Database& db) {
        const std::string workspace = id.string();
        const auto row = db.fetchOne(
            "SELECT (SELECT COUNT(*) FROM promptPlans WHERE workspaceID = ?) AS plans, "
            "(SELECT COUNT(*) FROM notes WHERE workspaceID = ?) AS notes, "
            "(SELECT COUNT(*) FROM savedPrompts WHERE workspaceID = ?) AS savedPrompts",
            {workspace, workspace, workspace});
        return WorkspaceContents{std::int64_t(row->number("plans")), std::int64_t(row->number("notes")),
                                 std::int64_t(row->number("savedPrompts"))};
    });
}

std::vector<Note> WorkspaceStore::notes(const UUID& workspaceID, std::string_view query) {
    const std::string pattern = containsPattern(query);
    return database.read([&](Database& db) {
        std::vector<Note> out;
        for (const Row& row :
             db.fetchAll("SELECT * FROM notes WHERE workspaceID = ? AND "
                         "(? = '' OR title LIKE ? ESCAPE '\\' OR body LIKE ? ESCAPE '\\') ORDER BY updatedAt DESC",
                         {workspaceID.string(), std::string(query), pattern, pattern}))
            out.push_back(noteFromRow(row, workspaceID));
        return out;
    });
}

void WorkspaceStore::save(const Note& note) {
    database.write([&](Database& db) {
        db.execute(
            "INSERT OR REPLACE INTO notes (id, workspaceID, title, body, includeInContext, createdAt, updatedAt) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {note.id.string(), note.workspaceID.string(), note.title, note.body, note.includeInContext,
             note.createdAt, note.updatedAt});
    });
}

void WorkspaceStore::deleteNote(const UUID& id) {
    database.write([&](Database& db) { db.execute("DELETE FROM notes WHERE id = ?", {id.string()}); });
}

void WorkspaceStore::save(const SavedPrompt& savedPrompt) {
    database.write([&](Database& db) {
        db.execute(
            "INSERT OR REPLACE INTO savedPrompts (id, workspaceID, title, prompt, createdAt, updatedAt, planID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {savedPrompt.id.string(), savedPrompt.workspaceID.string(), savedPrompt.title, savedPrompt.prompt,
             savedPrompt.createdAt, savedPrompt.updatedAt, optionalIdentifier(savedPrompt.planID)});
    });
}

std::vector<SavedPrompt> WorkspaceStore::savedPrompts(const UUID& workspaceID, std::string_view query) {
    const std::string pattern = containsPattern(query);
    return database.read([&](Database& db) {
        std::vector<SavedPrompt> out;
        for (const Row& row : db.fetchAll(
                 "SELECT * FROM savedPrompts WHERE workspaceID = ? AND "
                 "(? = '' OR title LIKE ? ESCAPE '\\' OR prompt LIKE ? ESCAPE '\\') ORDER BY updatedAt DESC",
                 {workspaceID.string(), std::string(query), pattern, pattern}))
            out.push_back(savedPromptFromRow(row, workspaceID));
        return out;
    });
}

void WorkspaceStore::deleteSavedPrompt(const UUID& id) {
    database.write([&](Database& db) { db.execute("DELETE FROM savedPrompts WHERE id = ?", {id.string()}); });
}

void WorkspaceStore::save(const PromptPlan& plan) {
    // Encoded before the database is touched, so a plan that cannot be written stores nothing.
    Blob document{encodePlan(plan)};
    database.write([&](Database& db) {
        db.execute(
            "INSERT OR REPLACE INTO promptPlans (id, workspaceID, cacheKey, json, createdAt, updatedAt) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            {plan.id.string(), optionalIdentifier(plan.workspaceID), plan.cacheKey, std::move(document),
             plan.createdAt, plan.updatedAt});
    });
}

std::optional<PromptPlan> WorkspaceStore::plan(const UUID& id) {
    return database.read([&](Database& db) -> std::optional<PromptPlan> {
        auto document = db.fetchOneBytes("SELECT json FROM promptPlans WHERE id = ?", {id.string()});
        if (!document) return std::nullopt;
        return decodePlan(*document);
    });
}

std::optional<PromptPlan> WorkspaceStore::cachedPlan(std::string_view cacheKey) {
    return database.read([&](Database& db) -> std::optional<PromptPlan> {
        auto document = db.fetchOneBytes(
            "SELECT json FROM promptPlans WHERE cacheKey = ? ORDER BY createdAt DESC LIMIT 1", {std::string(cacheKey)});
        if (!document) return std::nullopt;
        return decodePlan(*document);
    });
}

std::vector<PromptPlan> WorkspaceStore::plans(const UUID& workspaceID, std::int64_t limit) {
    return database.read([&](Database& db) {
        return decodedPlans(db.fetchAllBytes(
            "SELECT json FROM promptPlans WHERE workspaceID = ? ORDER BY createdAt DESC LIMIT ?",
            {workspaceID.string(), limit}));
    });
}

std::vector<PromptPlan> WorkspaceStore::recentPlans(std::string_view query, std::int64_t limit) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    const std::string pattern = containsPattern(trimmed);
    const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 500);
    // The match runs over the plan's own texts, not its stored JSON: there every key name and
    // escape would match too ("intent" finds every plan). It runs in the query, before the
    // limit, so no match beyond the newest rows is lost. A document SQLite cannot read as JSON
    // matches nothing instead of failing every search; reading it still fails where it shows.
    //
    // Reading the texts out of each document is the slow part. A query without a character
    // that JSON escapes (a quote, a backslash, a control character) stands verbatim in the
    // stored text of every plan it matches, so a plain scan of that text first passes over the
    // plans that cannot match.
    const bool verbatim = std::none_of(trimmed.begin(), trimmed.end(), [](unsigned char c) {
        return c == '"' || c == '\\' || c < 0x20;
    });
    return database.read([&](Database& db) {
        // One plan that cannot be read must not hide every other one: it is left out, and said
        // once on standard error.
        std::vector<PromptPlan> plans;
        for (const Row& row : db.fetchAll(
            "SELECT id, json FROM promptPlans\n"
            "WHERE ? = '' OR ((? = 0 OR CAST(json AS TEXT) LIKE ? ESCAPE '\\')\n"
            "  AND json_valid(CAST(json AS TEXT)) AND (\n"
            "  json_extract(CAST(json AS TEXT), '$.originalPrompt') LIKE ? ESCAPE '\\'\n"
            "  OR json_extract(CAST(json AS TEXT), '$.intent') LIKE ? ESCAPE '\\'\n"
            "  OR json_extract(CAST(json AS TEXT), '$.optimizedPrompt') LIKE ? ESCAPE '\\'))\n"
            "ORDER BY createdAt DESC LIMIT ?",
            {trimmed, std::int64_t(verbatim), pattern, pattern, pattern, pattern, clamped})) {
            try {
                plans.push_back(decodePlan(row.bytes("json")));
            } catch (const std::exception& error) {
                const auto* text = std::get_if<std::string>(&row.value("id").storage);
                const std::string id = text ? *text : std::string("without a readable id");
                if (!unreadablePlansReported_.insert(id).second) continue;
                std::string reason = error.what();
                std::replace(reason.begin(), reason.end(), '\n', ' ');
                std::fprintf(stderr, "Quibo: left stored plan %s out of the history, as it cannot be read: %s\n",
                             id.c_str(), reason.c_str());
            }
        }
        return plans;
    });
}

}  // namespace lumeno
