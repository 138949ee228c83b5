#pragma once

// The modal chooser of a project folder to add as a workspace: folders only, one at a time,
// accepted with "Add Workspace". It is what the shell installs as AppActions' chooseFolder
// (which also keeps the panel open while it runs and makes it key again afterwards); the
// screens call AppActions::chooseFolder(), never this, so their tests open no dialog.
//
// How the shell uses it:
//     AppActions::install({[panel] { return chooseProjectFolder(panel); }, openSettings});

#include <QWidget>

#include <filesystem>
#include <optional>

namespace quibo {

// None when the user cancels.
std::optional<std::filesystem::path> chooseProjectFolder(QWidget* parent = nullptr);

}  // namespace quibo
