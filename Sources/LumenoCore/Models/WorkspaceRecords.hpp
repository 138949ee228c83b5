#pragma once

// What a user keeps per project: the workspace folder, its notes and its saved prompts.

#include "Json/JsonCoding.hpp"
#include "Text/Util.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumeno {

struct Workspace {
    UUID id;
    std::string name;
    std::string path;
    // Linux has no security-scoped bookmarks: this stays absent for every workspace we make,
    // and is kept only so that rows written elsewhere read back unchanged.
    std::optional<std::vector<std::uint8_t>> bookmark;
    Date createdAt = 0;
    Date lastOpenedAt = 0;

    // The folder as registered, with a trailing "/" marking it as a folder.
    std::string directoryURL() const;
    // The folder to read. Without bookmarks this is always the stored path; callers check that
    // it still exists before use.
    std::string resolvedURL() const;

    bool operator==(const Workspace&) const = default;
};

struct Note {
    UUID id;
    UUID workspaceID;
    std::string title;
    std::string body;
    bool includeInContext = false;
    Date createdAt = 0;
    Date updatedAt = 0;

    bool operator==(const Note&) const = default;
};

struct SavedPrompt {
    UUID id;
    UUID workspaceID;
    std::string title;
    std::string prompt;
    std::optional<UUID> planID;
    Date createdAt = 0;
    Date updatedAt = 0;

    bool operator==(const SavedPrompt&) const = default;
};

// What a workspace holds in the store, and so what goes with it when it is removed: its stored
// plans (its prompt history), notes and saved prompts.
struct WorkspaceContents {
    std::int64_t plans = 0;
    std::int64_t notes = 0;
    std::int64_t savedPrompts = 0;

    bool operator==(const WorkspaceContents&) const = default;
};

// The program stores these as table rows; the JSON form exists for exchange and tests. Dates are
// seconds since 1970, bookmark bytes an array of byte values.
Json toJson(const Workspace& workspace);
Json toJson(const Note& note);
Json toJson(const SavedPrompt& savedPrompt);
Workspace workspaceFromJson(const Json& json);
Note noteFromJson(const Json& json);
SavedPrompt savedPromptFromJson(const Json& json);

}  // namespace lumeno
