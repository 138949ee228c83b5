#pragma once

// The settings window's content: the tab bar, a hairline, and the page of the selected tab in
// a scroll area below them. The shell hosts it in the settings window for the whole run and
// hands it the closure that re-registers the global hot keys after the Shortcuts tab stored a
// new chord, and the one that puts them aside while a shortcut recorder listens.
//
// Exactly one page exists at a time: selecting a tab discards the page that is left, with its
// state, and makes the new one afresh from the stored preferences. The selected tab lives as
// long as the view, so reopening the window shows the tab that was selected last; it starts at
// Model and is not stored across launches. The view is always light, whatever the desktop's
// appearance. Escape and Ctrl+W close the window that holds it.

#include "Views/Theme/Theme.hpp"

#include <QScrollArea>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace quibo {

class AppModel;
class Segmented;

class SettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 560;
    static constexpr int height = 560;
    // The window has a title bar of its own above the content: the tab bar needs no more room
    // above it than below it.
    static constexpr int tabBarTopInset = Theme::Space::md;

    // The tabs in the order of the tab bar; the title is each tab's raw value.
    enum class Tab { model, shortcuts, voice, workspace };
    static constexpr std::array<Tab, 4> allTabs{Tab::model, Tab::shortcuts, Tab::voice, Tab::workspace};
    static std::string_view title(Tab tab);
    // None for a text that is no tab's title.
    static std::optional<Tab> tab(std::string_view title);

    SettingsView(AppModel& model, std::function<void()> onShortcutsChanged,
                 std::function<void(bool recording)> onShortcutRecording = {}, QWidget* parent = nullptr);

    Tab selectedTab() const { return tab_; }
    void setTab(Tab tab);
    // The page of the selected tab.
    QWidget* page() const { return page_; }
    Segmented* tabBar() const { return tabBar_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QWidget* makePage(Tab tab);

    AppModel& model_;
    std::function<void()> onShortcutsChanged_;
    std::function<void(bool)> onShortcutRecording_;
    Tab tab_ = Tab::model;
    Segmented* tabBar_;
    QScrollArea* scroll_;
    QWidget* page_ = nullptr;
};

}  // namespace quibo

Q_DECLARE_METATYPE(quibo::SettingsView::Tab)
