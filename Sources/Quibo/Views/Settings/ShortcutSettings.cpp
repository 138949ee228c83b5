#include "Views/Settings/ShortcutSettings.hpp"

#include "ViewModels/Preferences.hpp"
#include "ViewModels/ShortcutBindings.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/Theme.hpp"

#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace quibo {

namespace {

// The row's caption and the recorder's label for a shortcut the desktop holds.
struct BindingLook {
    QString detail;
    std::optional<QString> label;  // none: the chord offered
};

BindingLook lookOf(const ShortcutBindings::Binding& binding) {
    using State = ShortcutBindings::Binding::State;
    switch (binding.state) {
    case State::waiting: return {QObject::tr("Offered to the desktop; waiting for its answer…"), std::nullopt};
    case State::bound: return {QObject::tr("Bound by the desktop."), QString::fromStdString(binding.text)};
    case State::unbound:
        return {QObject::tr("The desktop bound no keys to it. Record others, or set them in the desktop's shortcut "
                            "settings."),
                QObject::tr("Not set")};
    case State::failed: return {QString::fromStdString(binding.text), QObject::tr("Not set")};
    }
    return {};
}

}  // namespace

ShortcutSettings::ShortcutSettings(std::function<void()> onChange, std::function<void(bool)> onRecording,
                                   const ShortcutBindings* bindings, QWidget* parent)
    : QWidget(parent),
      onChange_(std::move(onChange)),
      onRecording_(std::move(onRecording)),
      bindings_(bindings),
      toggle_(Preferences::toggleShortcut()),
      talk_(Preferences::pushToTalkShortcut()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::xl);

    shortcuts_ = new SettingsSection(tr("Global shortcuts"), tr(footnote), this);
    // With bindings to show, each row has a caption, hidden while there is nothing to say.
    const auto detail = bindings_ ? std::optional<QString>(QString()) : std::nullopt;
    toggleRecorder_ = new ShortcutRecorder(toggle_);
    toggleRow_ = new SettingsRow(tr("Open or collapse Quibo"), detail, true, toggleRecorder_);
    shortcuts_->group()->addRow(toggleRow_);
    talkRecorder_ = new ShortcutRecorder(talk_);
    talkRow_ = new SettingsRow(tr("Hold to dictate"), detail, false, talkRecorder_);
    shortcuts_->group()->addRow(talkRow_);
    layout->addWidget(shortcuts_);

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

    if (bindings_) {
        connect(bindings_, &ShortcutBindings::changed, this, &ShortcutSettings::showBindings);
        showBindings();
    }
}

void ShortcutSettings::showBindings() {
    using Holder = ShortcutBindings::Holder;
    const Holder holder = bindings_->holder();
    shortcuts_->setFootnote(holder == Holder::desktop                ? tr(desktopFootnote)
                            : holder == Holder::keyGrabsUnderWayland ? tr(waylandFootnote)
                                                                     : tr(footnote));
    auto show = [&](SettingsRow* row, ShortcutRecorder* recorder, const ShortcutBindings::Binding& binding) {
        const auto look = holder == Holder::desktop ? lookOf(binding) : BindingLook{};
        row->detailLabel()->setText(look.detail);
        row->detailLabel()->setVisible(!look.detail.isEmpty());
        recorder->setBoundLabel(look.label);
    };
    show(toggleRow_, toggleRecorder_, bindings_->toggle());
    show(talkRow_, talkRecorder_, bindings_->pushToTalk());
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
