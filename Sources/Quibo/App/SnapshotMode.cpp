#include "App/SnapshotMode.hpp"

#include "App/Snapshots.hpp"

#include <algorithm>

namespace quibo::SnapshotMode {

std::optional<std::filesystem::path> folderArgument(const std::vector<std::string>& arguments) {
    auto found = std::find(arguments.begin(), arguments.end(), "--snapshot");
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return std::filesystem::path(*std::next(found));
}

int run(const std::filesystem::path& folder) { return Snapshots::runProgram(folder); }

}  // namespace quibo::SnapshotMode
