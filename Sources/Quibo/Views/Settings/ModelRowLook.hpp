#pragma once

// What a model row of the Model settings page shows for a manager's state and what is on disk:
// the detail line, the status (a progress display or a status light), the buttons and the
// failure text. Pure, so the whole table is tested without a model in every state.
//
// A manager that is not loaded (after an unload, a cancelled load, or before the launch warm-up
// ran) reports `notInstalled` although its file may be on disk; the detail then comes from the
// disk, so the row never says "Not downloaded" beside a "Downloaded" status.

#include "Services/Inference/LocalModelManager.hpp"
#include "Views/Theme/ButtonKind.hpp"
#include "Views/Theme/StatusKind.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quibo {

enum class ModelAction { cancel, cancelGeneration, unload, load, remove, download };

struct ModelButtonLook {
    std::string title;
    ButtonKind kind = ButtonKind::secondary;
    std::string symbol;  // empty: none
    ModelAction action = ModelAction::download;
    bool operator==(const ModelButtonLook&) const = default;
};

struct ModelRowLook {
    std::string detail;
    std::optional<double> progress;  // shown in place of the status light while loading
    StatusKind statusKind = StatusKind::idle;
    std::string statusLabel;
    std::vector<ModelButtonLook> buttons;
    std::optional<std::string> failure;  // the selectable message under the buttons
    bool operator==(const ModelRowLook&) const = default;
};

// What the page reads of one manager.
struct ModelDiskState {
    bool isBundled = false;      // a copy ships in the resources folder
    bool hasRepository = false;  // a valid copy is on disk (downloaded or shipped)
};

namespace ModelRows {

inline constexpr const char* includedDetail = "Included with app · ready offline";
inline constexpr const char* downloadedDetail = "Downloaded · ready offline";

// The main model: the shipped copy counts ("Included", no Remove, "Cancel loading").
ModelRowLook mainLook(const LocalModelManager::State& state, ModelDiskState disk);
// The optional fast model: never offered as shipped, no Load or Unload; Remove whenever its
// folder exists and it is not loading.
ModelRowLook fastLook(const LocalModelManager::State& state, ModelDiskState disk);

}  // namespace ModelRows

}  // namespace quibo
