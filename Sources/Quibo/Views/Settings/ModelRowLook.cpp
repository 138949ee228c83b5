#include "Views/Settings/ModelRowLook.hpp"

namespace quibo::ModelRows {

namespace {

using Kind = LocalModelManager::State::Kind;

std::string detailOf(const LocalModelManager::State& state, bool bundledCounts, ModelDiskState disk) {
    if (state.kind == Kind::notInstalled) {
        if (bundledCounts && disk.isBundled) return includedDetail;
        if (disk.hasRepository) return downloadedDetail;
    }
    return state.title();
}

void setStatus(ModelRowLook& look, const LocalModelManager::State& state, bool bundledCounts, ModelDiskState disk) {
    switch (state.kind) {
    case Kind::loading:
        look.progress = state.progress;
        return;
    case Kind::generating:
        look.statusKind = StatusKind::busy;
        look.statusLabel = "Running";
        return;
    case Kind::ready:
        look.statusKind = StatusKind::ready;
        look.statusLabel = "Loaded";
        return;
    case Kind::failed:
    case Kind::notInstalled:
        break;
    }
    if (bundledCounts && disk.isBundled) {
        look.statusKind = StatusKind::ready;
        look.statusLabel = "Included";
    } else if (disk.hasRepository) {
        look.statusKind = StatusKind::ready;
        look.statusLabel = "Downloaded";
    } else {
        look.statusKind = StatusKind::idle;
        look.statusLabel = "Not installed";
    }
}

// Detail, status and failure, the parts both rows share; `bundledCounts` for the main model only.
ModelRowLook rowLook(const LocalModelManager::State& state, bool bundledCounts, ModelDiskState disk) {
    ModelRowLook look;
    look.detail = detailOf(state, bundledCounts, disk);
    setStatus(look, state, bundledCounts, disk);
    if (state.kind == Kind::failed) look.failure = state.message;
    return look;
}

}  // namespace

ModelRowLook mainLook(const LocalModelManager::State& state, ModelDiskState disk) {
    ModelRowLook look = rowLook(state, true, disk);

    if (state.kind == Kind::loading)
        look.buttons = {{disk.isBundled ? "Cancel loading" : "Cancel download", ButtonKind::secondary, "", ModelAction::cancel}};
    else if (state.kind == Kind::generating)
        look.buttons = {{"Cancel generation", ButtonKind::secondary, "", ModelAction::cancelGeneration}};
    else if (state.kind == Kind::ready)
        look.buttons = {{"Unload from memory", ButtonKind::secondary, "", ModelAction::unload}};
    else if (disk.hasRepository) {
        look.buttons = {{"Load model", ButtonKind::secondary, "arrow.clockwise", ModelAction::load}};
        if (!disk.isBundled) look.buttons.push_back({"Remove", ButtonKind::ghost, "", ModelAction::remove});
    } else
        look.buttons = {{"Download model", ButtonKind::primary, "arrow.down.circle", ModelAction::download}};
    return look;
}

ModelRowLook fastLook(const LocalModelManager::State& state, ModelDiskState disk) {
    ModelRowLook look = rowLook(state, false, disk);

    if (state.kind == Kind::loading)
        look.buttons = {{"Cancel download", ButtonKind::secondary, "", ModelAction::cancel}};
    else if (disk.hasRepository)
        look.buttons = {{"Remove", ButtonKind::ghost, "", ModelAction::remove}};
    else
        look.buttons = {{"Download fast model", ButtonKind::secondary, "arrow.down.circle", ModelAction::download}};
    return look;
}

}  // namespace quibo::ModelRows
