#include "Views/Settings/SettingsView.hpp"

#include <utility>

namespace quibo {

// The tabs are not built yet: the window shows an empty page.
SettingsView::SettingsView(AppModel& model, std::function<void()> onShortcutsChanged, QWidget* parent)
    : QWidget(parent), model_(model), onShortcutsChanged_(std::move(onShortcutsChanged)) {
    setFixedSize(560, 560);
}

}  // namespace quibo
