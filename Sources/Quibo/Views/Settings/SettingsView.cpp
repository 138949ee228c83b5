#include "Views/Settings/SettingsView.hpp"

#include "ViewModels/AppModel.hpp"
#include "Views/Settings/AnalysisSettings.hpp"
#include "Views/Settings/ModelSettings.hpp"
#include "Views/Settings/ShortcutSettings.hpp"
#include "Views/Settings/VoiceSettings.hpp"
#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/ScrollBars.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPalette>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

namespace quibo {

namespace {

// The light look, whatever the desktop's scheme: the background under everything, black text,
// and black as the accent of the stock controls that take one.
QPalette lightPalette(QPalette palette) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, Theme::background);
        palette.setColor(group, QPalette::Base, Theme::background);
        palette.setColor(group, QPalette::AlternateBase, Theme::surface);
        palette.setColor(group, QPalette::Button, Theme::background);
        palette.setColor(group, QPalette::WindowText, Theme::text);
        palette.setColor(group, QPalette::Text, Theme::text);
        palette.setColor(group, QPalette::ButtonText, Theme::text);
        palette.setColor(group, QPalette::Highlight, Theme::text);
        palette.setColor(group, QPalette::HighlightedText, Theme::background);
        palette.setColor(group, QPalette::PlaceholderText, Theme::textMuted);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Theme::textMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, Theme::textMuted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::textMuted);
    return palette;
}

}  // namespace

std::string_view SettingsView::title(Tab tab) {
    switch (tab) {
    case Tab::model: return "Model";
    case Tab::shortcuts: return "Shortcuts";
    case Tab::voice: return "Voice";
    case Tab::workspace: return "Workspace";
    }
    return {};
}

std::optional<SettingsView::Tab> SettingsView::tab(std::string_view title) {
    for (Tab candidate : allTabs)
        if (SettingsView::title(candidate) == title) return candidate;
    return std::nullopt;
}

SettingsView::SettingsView(AppModel& model, std::function<void()> onShortcutsChanged,
                           std::function<void(bool)> onShortcutRecording, QWidget* parent)
    : QWidget(parent),
      model_(model),
      onShortcutsChanged_(std::move(onShortcutsChanged)),
      onShortcutRecording_(std::move(onShortcutRecording)) {
    setFixedSize(width, height);
    setPalette(lightPalette(palette()));
    setAutoFillBackground(true);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(Theme::Space::xl, tabBarTopInset, Theme::Space::xl, Theme::Space::md);
    tabBar_ = new Segmented(bar);
    tabBar_->setOptions<Tab>({allTabs.begin(), allTabs.end()},
                             [](const Tab& tab) { return QString::fromUtf8(title(tab).data(), int(title(tab).size())); });
    tabBar_->setSelection(tab_);
    barLayout->addWidget(tabBar_, 0, Qt::AlignVCenter);
    barLayout->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    Theme::makeSlimScrollBars(scroll_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(new Hairline(this));
    layout->addWidget(scroll_, 1);

    // A settings window closes from the keyboard like any other. While a shortcut recorder
    // records, it takes Escape first (as its cancel) and every chord, so neither closes the window.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QShortcut(keys, this);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, this, [this] { window()->close(); });
    }

    connect(tabBar_, &Segmented::selectionChanged, this, [this] {
        if (auto picked = tabBar_->selection<Tab>()) setTab(*picked);
    });
    setTab(tab_);
}

void SettingsView::setTab(Tab tab) {
    if (page_ && tab == tab_) return;
    tab_ = tab;
    tabBar_->setSelection(tab);
    // The page that is left goes now, with its state: a recorder stops, a check's answer is dropped.
    if (QWidget* old = scroll_->takeWidget()) delete old;

    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(Theme::Space::xl, Theme::Space::xl, Theme::Space::xl, Theme::Space::xl);
    padding->setSpacing(0);
    page_ = makePage(tab);
    padding->addWidget(page_);
    padding->addStretch(1);
    scroll_->setWidget(holder);
}

QWidget* SettingsView::makePage(Tab tab) {
    switch (tab) {
    case Tab::model: return new ModelSettings(model_);
    case Tab::shortcuts:
        return new ShortcutSettings(onShortcutsChanged_, onShortcutRecording_, &model_.shortcutBindings());
    case Tab::voice: return new VoiceSettings(model_.voice());
    case Tab::workspace: return new AnalysisSettings(model_);
    }
    return new QWidget;
}

}  // namespace quibo
