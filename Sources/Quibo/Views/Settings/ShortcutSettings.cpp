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

ShortcutSettings::ShortcutSettings(std::function<void()> onChange, std::function<void(bool)> onRecording,
                                   QWidget* parent)
    : QWidget(parent),
      onChange_(std::move(onChange)),
      onRecording_(std::move(onRecording)),
      toggle_(Preferences::shortcut(Preferences::toggleShortcutKey).value_or(Shortcut::defaultToggle())),
      talk_(Preferences::shortcut(Preferences::pushToTalkShortcutKey).value_or(Shortcut::defaultPushToTalk())) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::xl);

    auto* shortcuts = new SettingsSection(tr("Global shortcuts"),
                                          tr("Shortcuts work in every app and need no Accessibility permission."), this);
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
    for (auto* recorder : {toggleRecorder_, talkRecorder_})
        connect(recorder, &ShortcutRecorder::recordingChanged, this, &ShortcutSettings::recordingChanged);
}

ShortcutSettings::~ShortcutSettings() {
    // While the page is whole: the recorders' own ends come after it has gone.
    toggleRecorder_->stop();
    talkRecorder_->stop();
}

void ShortcutSettings::recordingChanged() {
    const bool recording = toggleRecorder_->isRecording() || talkRecorder_->isRecording();
    if (recording == recording_) return;
    recording_ = recording;
    if (onRecording_) onRecording_(recording);
}

void ShortcutSettings::record(Shortcut& chord, const Shortcut& recorded, const char* key) {
    if (recorded == chord) return;
    chord = recorded;
    Preferences::setShortcut(chord, key);
    if (onChange_) onChange_();
}

}  // namespace quibo
