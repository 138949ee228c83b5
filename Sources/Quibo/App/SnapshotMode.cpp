#include "App/SnapshotMode.hpp"

#include <algorithm>
#include <cstdio>

namespace quibo::SnapshotMode {

std::optional<std::filesystem::path> folderArgument(const std::vector<std::string>& arguments) {
    auto found = std::find(arguments.begin(), arguments.end(), "--snapshot");
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return std::filesystem::path(*std::next(found));
}

int run(const std::filesystem::path&) {
    // The renders are not written yet.
    std::puts("Snapshot failed: not available");
    return 1;
}

}  // namespace quibo::SnapshotMode
