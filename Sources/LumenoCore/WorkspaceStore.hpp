#pragma once

// The single persistence object: one SQLite file holding the workspaces, their notes and saved
// prompts, and every prompt plan. Every operation is safe to call from any thread; all database
// work is serialised on the store's queue, and each write is one transaction, so a rejected
// statement leaves nothing of its operation behind.

#include "Database/DatabaseQueue.hpp"
#include "Models/WorkspaceRecords.hpp"
#include "PromptPlan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

class WorkspaceStoreError : public std::runtime_error {
public:
    enum class Kind { duplicateDirectory, workspaceNotFound };

    static WorkspaceStoreError duplicateDirectory(const std::string& path) {
        return WorkspaceStoreError(Kind::duplicateDirectory, path, path + " is already a workspace.");
    }
    // Declared for callers; no operation of the store raises it (an unknown identifier changes
    // nothing and succeeds).
    static WorkspaceStoreError workspaceNotFound() {
        return WorkspaceStoreError(Kind::workspaceNotFound, "", "That workspace no longer exists.");
    }

    Kind kind;
    // The standardized folder path of duplicateDirectory; empty otherwise.
    std::string path;

private:
    WorkspaceStoreError(Kind kind, std::string path, const std::string& description)
        : std::runtime_error(description), kind(kind), path(std::move(path)) {}
};

class WorkspaceStore final {
public:
    // Opens (creating folder and file when missing) and fully migrates the database. Without a
    // file, it is lumeno.sqlite in the support directory. Throws the file system's error, a
    // DatabaseError or a DecodingError; the caller then has no store.
    explicit WorkspaceStore(const std::optional<std::filesystem::path>& databaseFile = std::nullopt);

    // Workspaces, most recently opened first.
    std::vector<Workspace> workspaces();
    std::optional<Workspace> workspace(const UUID& id);
    // Registers a folder under its standardized absolute path; throws WorkspaceStoreError
    // (duplicateDirectory) when that path is already a workspace.
    Workspace addDirectory(const std::filesystem::path& folder);
    void touch(const UUID& id);
    // Stores the name trimmed of white space and line breaks; a blank name changes nothing.
    void rename(const UUID& id, std::string_view name);
    // Deletes the workspace with its notes, saved prompts and plans, then its folder under the
    // support directory (a failure to delete the folder is ignored).
    void remove(const UUID& id);
    // What remove() would delete with the workspace; all zero for an unknown identifier.
    WorkspaceContents contents(const UUID& id);

    // Notes of the workspace whose title or body contains the query (all of them for the empty
    // query), most recently updated first.
    std::vector<Note> notes(const UUID& workspaceID, std::string_view query);
    void save(const Note& note);
    void deleteNote(const UUID& id);

    void save(const SavedPrompt& savedPrompt);
    std::vector<SavedPrompt> savedPrompts(const UUID& workspaceID, std::string_view query);
    void deleteSavedPrompt(const UUID& id);

    // Inserts or replaces the plan by its id.
    void save(const PromptPlan& plan);
    std::optional<PromptPlan> plan(const UUID& id);
    // The newest plan stored under the key, from any workspace.
    std::optional<PromptPlan> cachedPlan(std::string_view cacheKey);
    // The workspace's plans, newest first; a negative limit means no limit.
    std::vector<PromptPlan> plans(const UUID& workspaceID, std::int64_t limit);
    // Plans of every workspace whose request, intent or optimized prompt contains the trimmed
    // query (ASCII letters in either case), newest first; the limit is clamped to 1...500. A
    // stored plan that cannot be read is left out (and named once on standard error) rather
    // than failing the whole list.
    std::vector<PromptPlan> recentPlans(std::string_view query, std::int64_t limit);

private:
    DatabaseQueue database;
    // The ids of unreadable plans already named, touched only inside the queue's work.
    std::set<std::string> unreadablePlansReported_;
};

}  // namespace lumeno
