#include "Workspace/AppPaths.hpp"

#include "Text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lumeno::AppPaths {

namespace fs = std::filesystem;

namespace {

constexpr const char* currentName = "Quibo";
constexpr const char* legacyName = "Lumeno";

// An empty value counts as unset: taken as a path it would put the database, and the folders
// that removing a workspace deletes, in whatever the current folder happens to be.
const char* nonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// No home folder at all: the data stays in a folder of this user's own rather than in the
// current folder.
fs::path homeOrOwnFolder() {
    if (auto home = homeDirectory()) return *home;
    return fs::temp_directory_path() / ("quibo-" + std::to_string(getuid()));
}

// The variables of the base-directory rules that each name one folder to write into.
constexpr const char* baseDirectoryVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                                  "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

bool somethingExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

std::optional<fs::path> baseDirectory(const char* value) {
    if (!value || !*value || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> homeDirectory() {
    if (auto home = baseDirectory(std::getenv("HOME"))) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return baseDirectory(found->pw_dir);
    return std::nullopt;
}

fs::path dataHome() {
    return baseDirectory(std::getenv("XDG_DATA_HOME")).value_or(homeOrOwnFolder() / ".local" / "share");
}

fs::path configHome() {
    return baseDirectory(std::getenv("XDG_CONFIG_HOME")).value_or(homeOrOwnFolder() / ".config");
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const auto equals = variable.find('=');
        const std::string_view name = variable.substr(0, equals);
        const bool ignored = equals != std::string_view::npos &&
                             std::any_of(std::begin(baseDirectoryVariables), std::end(baseDirectoryVariables),
                                         [&](const char* base) { return name == base; }) &&
                             !baseDirectory(*entry + equals + 1);
        if (!ignored && name != "HOME") environment.emplace_back(variable);
    }
    if (auto home = homeDirectory()) environment.push_back("HOME=" + home->string());
    return environment;
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE closes the gap between the existence check and the rename: a folder that
    // appeared meanwhile is never replaced.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        throw fs::filesystem_error("cannot rename folder", from, to, std::error_code(errno, std::generic_category()));
}

fs::path supportDirectory(const fs::path& base, const MoveFolder& move) {
    const fs::path current = base / currentName;
    const fs::path legacy = base / legacyName;
    if (somethingExists(current)) return current;
    if (!somethingExists(legacy)) return current;
    try {
        move(legacy, current);
        return current;
    } catch (const std::exception&) {
        // Not reported: this process keeps the legacy folder, and the next one tries again.
        return legacy;
    }
}

fs::path supportDirectory() {
    if (const char* overridden = nonEmptyEnvironment("LUMENO_SUPPORT_DIR")) return fs::absolute(overridden);
    static const fs::path chosen = supportDirectory(dataHome());
    return chosen;
}

fs::path databaseFile() { return supportDirectory() / "lumeno.sqlite"; }

fs::path workspaceDirectory(const UUID& workspaceID) {
    return supportDirectory() / "Workspaces" / workspaceID.string();
}

fs::path speechModelsDirectory() { return supportDirectory() / "SpeechModels"; }

fs::path modelsDirectory() { return supportDirectory() / "Models"; }

fs::path modelDirectory(std::string_view modelID) {
    const auto segments = text::split(modelID, "/");
    for (const std::string& segment : segments)
        if (segment.empty() || segment == "." || segment == "..")
            throw std::invalid_argument("Not a model id: \"" + std::string(modelID) + "\"");
    fs::path folder = modelsDirectory() / "models";
    for (const std::string& segment : segments) folder /= segment;
    return folder;
}

std::optional<std::filesystem::path> executableDirectory() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return executable.parent_path();
}

std::optional<std::filesystem::path> resourcesDirectory() {
    auto program = executableDirectory();
    if (!program) return std::nullopt;
    std::filesystem::path resources = program->parent_path() / "share" / "quibo";
    std::error_code error;
    if (!std::filesystem::is_directory(resources, error)) return std::nullopt;
    return resources;
}

}  // namespace lumeno::AppPaths
