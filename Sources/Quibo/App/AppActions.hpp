#pragma once

// The two ways the panel screens reach the shell: choosing a workspace folder and opening the
// settings window. The shell installs the handlers at launch; without them (snapshot renders,
// screen tests) choosing gives no folder and opening does nothing.

#include <filesystem>
#include <functional>
#include <optional>

namespace quibo::AppActions {

struct Handlers {
    std::function<std::optional<std::filesystem::path>()> chooseFolder;
    std::function<void()> openSettings;
};

void install(Handlers handlers);

std::optional<std::filesystem::path> chooseFolder();
void openSettings();

}  // namespace quibo::AppActions
