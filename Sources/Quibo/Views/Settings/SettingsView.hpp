#pragma once

// The settings window's content: the tab bar and the page of the selected tab. The shell hosts
// it in the settings window and hands it the closure that re-registers the global hot keys
// after the Shortcuts tab stored a new chord.

#include <QWidget>

#include <functional>

namespace quibo {

class AppModel;

class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppModel& model, std::function<void()> onShortcutsChanged, QWidget* parent = nullptr);

private:
    AppModel& model_;
    std::function<void()> onShortcutsChanged_;
};

}  // namespace quibo
