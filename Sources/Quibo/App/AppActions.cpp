#include "App/AppActions.hpp"

#include <utility>

namespace quibo::AppActions {

namespace {
// Main-thread state, like the shell that installs it.
Handlers& installed() {
    static Handlers handlers;
    return handlers;
}
}  // namespace

void install(Handlers handlers) { installed() = std::move(handlers); }

std::optional<std::filesystem::path> chooseFolder() {
    if (!installed().chooseFolder) return std::nullopt;
    return installed().chooseFolder();
}

void openSettings() {
    if (installed().openSettings) installed().openSettings();
}

}  // namespace quibo::AppActions
