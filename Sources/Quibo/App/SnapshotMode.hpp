#pragma once

// The program's one switch: `quibo --snapshot <folder>` renders the panel into PNG images in
// that folder instead of starting the tray application.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quibo::SnapshotMode {

// The folder after the first "--snapshot"; none without the switch or when it is the last
// argument (then the program starts normally). Other arguments are ignored.
std::optional<std::filesystem::path> folderArgument(const std::vector<std::string>& arguments);

// Writes the images and returns the process's exit status.
int run(const std::filesystem::path& folder);

}  // namespace quibo::SnapshotMode
