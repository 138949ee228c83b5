#pragma once

// Every folder the program keeps for itself. The support directory is
// $LUMENO_SUPPORT_DIR when that is set and not empty, else ${XDG_DATA_HOME:-~/.local/share}/Quibo,
// into which an older "Lumeno" folder beside it is renamed once. No function here creates a
// folder: whoever writes into one creates it (the workspace store creates the support directory
// when it opens its database).

#include "Text/Util.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::AppPaths {

// Renames a folder; throws std::filesystem::filesystem_error when the rename is refused.
using MoveFolder = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

// A rename that never replaces what already exists at the destination.
void renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The folder an XDG base-directory variable names: the value when it is an absolute path. The
// base-directory rules ignore an unset, empty or relative value, which would otherwise name a
// folder in whatever the current folder happens to be; the caller then uses its default.
//     AppPaths::baseDirectory(std::getenv("XDG_CONFIG_HOME")).value_or(home / ".config")
std::optional<std::filesystem::path> baseDirectory(const char* value);

// The user's home folder: $HOME when it is an absolute path, else the one the user database
// names. A relative HOME counts as none, as an empty one does: taken as a path it would put the
// database, and the folders that removing a workspace deletes, below whatever folder the program
// was started from. None when neither names an absolute folder.
std::optional<std::filesystem::path> homeDirectory();

// ${XDG_DATA_HOME:-~/.local/share} and ${XDG_CONFIG_HOME:-~/.config}, the bases of the support
// directory and of the preferences. Without a home folder, a folder of this user's own in the
// temporary folder stands in for it.
std::filesystem::path dataHome();
std::filesystem::path configHome();

// The environment of a program this one starts, as "NAME=value" entries: this process's own,
// without the XDG base-directory variables that the rules ignore (empty or relative) and with
// HOME made the home folder above (left out when there is none), so that no child writes below
// the folder the program was started from either (dconf's $XDG_RUNTIME_DIR/dconf/user).
std::vector<std::string> childEnvironment();

// The support directory, chosen at each use: the environment is read every time, the default
// folder (with its one-time move) is chosen once per process.
std::filesystem::path supportDirectory();

// base/Quibo, after renaming base/Lumeno to it when only the legacy folder exists. Anything at
// the path, a file included, counts as existing. A refused move is not reported: the legacy
// folder is returned instead.
std::filesystem::path supportDirectory(const std::filesystem::path& base,
                                       const MoveFolder& move = renameWithoutReplacing);

// supportDirectory()/lumeno.sqlite: the database.
std::filesystem::path databaseFile();

// supportDirectory()/Workspaces/<ID>, the identifier in its canonical upper-case form. Built from
// the identifier alone, so it always names exactly one folder inside Workspaces.
std::filesystem::path workspaceDirectory(const UUID& workspaceID);

// supportDirectory()/SpeechModels: downloaded speech models.
std::filesystem::path speechModelsDirectory();

// supportDirectory()/Models: the download base of the language models.
std::filesystem::path modelsDirectory();

// supportDirectory()/Models/models/<model id>, e.g. .../models/ggml-org/Qwen3-4B-GGUF. Throws
// std::invalid_argument for an id that is empty, absolute or has an empty, "." or ".." segment,
// which could otherwise name a folder outside the models folder.
std::filesystem::path modelDirectory(std::string_view modelID);

// The folder of the running program's real executable (from /proc/self/exe, which, unlike the
// first argument, cannot be a relative name or point where the caller chose).
std::optional<std::filesystem::path> executableDirectory();

// What ships with the program: `../share/quibo` beside the real executable, installed or in the
// build tree alike; absent when that folder does not exist.
std::optional<std::filesystem::path> resourcesDirectory();

}  // namespace lumeno::AppPaths
