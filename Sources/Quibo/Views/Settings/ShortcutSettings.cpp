#include "Views/Settings/ShortcutSettings.hpp"

#include "ViewModels/Preferences.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/Theme.hpp"

#include <QVBoxLayout>

#include <utility>

namespace quibo {

ShortcutSettings::ShortcutSettings(std::function<void()> onChange, QWidget* parent)
    : QWidget(parent),
      onChange_(std::move(onChange)),
      toggle_(Preferences::shortcut(Preferences::toggleShortcutKey).value_or(Shortcut::defaultToggle())),
      talk_(Preferences::shortcut(Preferences::pushToTalkShortcutKey).value_or(Shortcut::defaultPushToTalk())) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::xl);

    auto* shortcuts = new SettingsSection(tr("Global shortcuts"),
                                          tr("Shortcuts work in every app. A shortcut that another program already holds cannot be used; Quibo "
                                             "says so when that happens."), this);
    toggleRecorder_ = new ShortcutRecorder(toggle_);
    shortcuts->group()->addRow(new SettingsRow(tr("Open or collapse Quibo"), std::nullopt, true, toggleRecorder_));
    talkRecorder_ = new ShortcutRecorder(talk_);
    shortcuts->group()->addRow(new SettingsRow(tr("Hold to dictate"), std::nullopt, false, talkRecorder_));
    layout->addWidget(shortcuts);

    auto* panel = new SettingsSection(tr("Panel"), std::nullopt, this);
    collapse_ = new RToggle(tr("Collapse when I switch apps"), nullptr, Preferences::collapseOnFocusLoss());
    panel->group()->addRow(new SettingsRow(tr("Collapse when I switch apps"), std::nullopt, false, collapse_));
    layout->addWidget(panel);
    layout->addStretch(1);

    connect(toggleRecorder_, &ShortcutRecorder::shortcutRecorded, this,
            [this](const Shortcut& chord) { record(toggle_, chord, Preferences::toggleShortcutKey); });
    connect(talkRecorder_, &ShortcutRecorder::shortcutRecorded, this,
            [this](const Shortcut& chord) { record(talk_, chord, Preferences::pushToTalkShortcutKey); });
    connect(collapse_, &RToggle::toggled, this, [](bool collapse) { Preferences::setCollapseOnFocusLoss(collapse); });
}

void ShortcutSettings::record(Shortcut& chord, const Shortcut& recorded, const char* key) {
    if (recorded == chord) return;
    chord = recorded;
    Preferences::setShortcut(chord, key);
    if (onChange_) onChange_();
}

}  // namespace quibo
