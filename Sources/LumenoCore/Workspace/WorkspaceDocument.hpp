#pragma once

// workspace.md: a Markdown description of an analysed project (overview, languages, architecture,
// important modules, entry points, APIs, database structure, constraints, user notes) that a
// coding agent can read. It lives in the workspace's support folder, never in the user's project.

#include "Models/CodebaseGraph.hpp"
#include "Models/WorkspaceRecords.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::WorkspaceDocument {

// Pure; without a graph the document says the project is not analysed yet.
std::string render(const Workspace& workspace, const std::optional<CodebaseGraph>& graph,
                   const std::vector<Note>& notes);

// Writes the text as workspace.md in the workspace's support folder (AppPaths), creating the
// folder first, and returns the file's path. The file is replaced atomically, so a failed write
// leaves an earlier document as it was. Throws std::filesystem::filesystem_error.
std::filesystem::path write(std::string_view text, const UUID& workspaceID);
// The same into a given folder.
std::filesystem::path write(std::string_view text, const std::filesystem::path& workspaceDirectory);

}  // namespace lumeno::WorkspaceDocument
