#include "Views/Settings/ShortcutSettings.hpp"

#include "App/ShortcutEvent.hpp"
#include "ViewModels/Preferences.hpp"
#include "ViewModels/ShortcutBindings.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Theme/Label.hpp"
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
    // Where the desktop bound nothing, Quibo's own grab holds the chord, with its limit.
    const QString ownGrab =
        binding.ownGrab ? QObject::tr("Quibo's own shortcut stands in, but only while an X11 window has the keyboard.")
                        : QString();
    const auto label = binding.ownGrab ? std::optional(QString::fromStdString(*binding.ownGrab))
                                       : std::optional(QObject::tr("Not set"));
    switch (binding.state) {
    case State::waiting: return {QObject::tr("Offered to the desktop; waiting for its answer…"), std::nullopt};
    case State::bound:
        if (binding.otherKeys)
            return {QObject::tr("The desktop kept these keys. Change them in the desktop's shortcut settings."),
                    QString::fromStdString(binding.text)};
        return {QObject::tr("Bound by the desktop."), QString::fromStdString(binding.text)};
    case State::unbound:
        return {QObject::tr("The desktop bound no keys to it. Record others, or set them in the desktop's shortcut "
                            "settings.") +
                    (ownGrab.isEmpty() ? QString() : " " + ownGrab),
                label};
    case State::failed:
        return {QString::fromStdString(binding.text) + (ownGrab.isEmpty() ? QString() : " " + ownGrab), label};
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
    // Each row has a caption, hidden while there is nothing to say.
    const auto detail = std::optional<QString>(QString());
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
    // One chord cannot do both: a recorder refuses the other row's keys, and says so in its row.
    toggleRecorder_->setCheck([this](const Shortcut& chord) { return refusal(true, chord); });
    talkRecorder_->setCheck([this](const Shortcut& chord) { return refusal(false, chord); });
    connect(toggleRecorder_, &ShortcutRecorder::chordRefused, this,
            [this](const QString& reason) { showRefusal(toggleRow_, reason); });
    connect(talkRecorder_, &ShortcutRecorder::chordRefused, this,
            [this](const QString& reason) { showRefusal(talkRow_, reason); });
    connect(collapse_, &RToggle::toggled, this, [](bool collapse) { Preferences::setCollapseOnFocusLoss(collapse); });
    for (auto* recorder : {toggleRecorder_, talkRecorder_})
        connect(recorder, &ShortcutRecorder::recordingChanged, this, &ShortcutSettings::recordingChanged);

    if (bindings_) {
        connect(bindings_, &ShortcutBindings::changed, this, &ShortcutSettings::showBindings);
        connect(bindings_, &ShortcutBindings::desktopPressed, this,
                [this](ShortcutBindings::Role role) { heardAtDesktop(role == ShortcutBindings::Role::toggle); });
    }
    showBindings();
}

std::optional<QString> ShortcutSettings::keysInForce(bool toggle) const {
    const std::string chosen = (toggle ? toggle_ : talk_).display();
    if (!bindings_) return QString::fromStdString(chosen);
    const auto keys = (toggle ? bindings_->toggle() : bindings_->pushToTalk()).keysInForce(chosen);
    if (!keys) return std::nullopt;
    return QString::fromStdString(*keys);
}

// The chord that works for the other row is refused, not one stored for it that the desktop
// did not take: that one does nothing.
std::optional<QString> ShortcutSettings::refusal(bool toggleRow, const Shortcut& chord) const {
    const auto taken = keysInForce(!toggleRow);
    if (!taken || !keysNameChord(*taken, chord)) return std::nullopt;
    const auto own = keysInForce(toggleRow).value_or(QString::fromStdString((toggleRow ? toggle_ : talk_).display()));
    return (toggleRow ? tr("%1 is already the dictation shortcut. Press another chord, or Escape to keep %2.")
                      : tr("%1 already opens Quibo. Press another chord, or Escape to keep %2."))
        .arg(*taken, own);
}

void ShortcutSettings::heardAtDesktop(bool toggle) {
    for (auto* recorder : {toggleRecorder_, talkRecorder_}) {
        if (!recorder->isRecording()) continue;
        const bool toggleRow = recorder == toggleRecorder_;
        // The keys this row shows: as when the chord shown is recorded, nothing changes.
        if (toggleRow == toggle) {
            recorder->stop();
            continue;
        }
        const QString keys = keysInForce(toggle).value_or(tr("these keys"));
        showRefusal(toggleRow ? toggleRow_ : talkRow_,
                    (toggleRow ? tr("The desktop holds %1 for dictation. Press another chord, or change it in the "
                                    "desktop's shortcut settings.")
                               : tr("The desktop holds %1 for opening Quibo. Press another chord, or change it in the "
                                    "desktop's shortcut settings."))
                        .arg(keys));
    }
}

void ShortcutSettings::showRefusal(SettingsRow* row, const QString& reason) {
    row->detailLabel()->setText(reason);
    Theme::setLabelColor(row->detailLabel(), Theme::text);
    row->detailLabel()->setVisible(true);
}

void ShortcutSettings::showBindings() {
    using Holder = ShortcutBindings::Holder;
    const Holder holder = bindings_ ? bindings_->holder() : Holder::keyGrabs;
    shortcuts_->setFootnote(holder == Holder::desktop                ? tr(desktopFootnote)
                            : holder == Holder::keyGrabsUnderWayland ? tr(waylandFootnote)
                                                                     : tr(footnote));
    auto show = [&](SettingsRow* row, ShortcutRecorder* recorder, const ShortcutBindings::Binding* binding) {
        const auto look = holder == Holder::desktop ? lookOf(*binding) : BindingLook{};
        row->detailLabel()->setText(look.detail);
        Theme::setLabelColor(row->detailLabel(), Theme::textMuted);
        row->detailLabel()->setVisible(!look.detail.isEmpty());
        recorder->setBoundLabel(look.label);
    };
    show(toggleRow_, toggleRecorder_, bindings_ ? &bindings_->toggle() : nullptr);
    show(talkRow_, talkRecorder_, bindings_ ? &bindings_->pushToTalk() : nullptr);
}

ShortcutSettings::~ShortcutSettings() {
    // While the page is whole: the recorders' own ends come after it has gone.
    toggleRecorder_->stop();
    talkRecorder_->stop();
}

void ShortcutSettings::recordingChanged() {
    // A refusal is said while its recorder listens, and no longer.
    showBindings();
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
