#pragma once

// The Shortcuts page of the settings window: the two global chords, each with its recorder,
// and whether the panel collapses when another application becomes active. A recorded chord
// that differs from the one shown is stored at once and `onChange` is called, which
// re-registers both global hot keys; the collapse switch is stored at once and read by the
// panel at the next focus loss. One chord cannot serve both: a recorder refuses the keys that
// work for the other row, says why in its row, and goes on listening.
//
// Given the shortcut bindings, the page also says who holds the chords: where the desktop holds
// them (a Wayland desktop's shortcut service), each row shows the keys the desktop bound, or
// why there are none and whether Quibo's own grab stands in, rather than the chord recorded,
// and a recorded chord is what is offered to the desktop next; where a Wayland desktop offers
// no such service, it says that the chords work only while an X11 window has the keyboard. Keys
// the desktop holds never reach a recorder: the desktop's press of its shortcut tells the page
// instead. The other row's keys are refused there with where to change them; the row's own
// end recording as the chord it shows would.
//
// `onRecording` hears when the first recorder starts listening and when the last one stops
// (the global hot keys step aside meanwhile, so that a chord this program holds can be
// recorded); it hears of a recorded chord's `onChange` before it hears that recording ended.

#include "ViewModels/Shortcut.hpp"

#include <QWidget>

#include <functional>
#include <optional>

namespace quibo {

class RToggle;
class SettingsRow;
class SettingsSection;
class ShortcutBindings;
class ShortcutRecorder;

class ShortcutSettings : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* footnote = "Shortcuts work in every app. A shortcut that another program already holds cannot be used; Quibo "
        "says so when that happens.";
    static constexpr const char* desktopFootnote =
        "The desktop holds these shortcuts: a chord you record is offered to it, and each row shows the keys it "
        "bound. They can also be changed in the desktop's shortcut settings.";
    static constexpr const char* waylandFootnote =
        "This Wayland desktop offers no global shortcut service, so these shortcuts work only while a Quibo window "
        "or another X11 program has the keyboard.";

    // `bindings`, when given, must outlive the page.
    explicit ShortcutSettings(std::function<void()> onChange, std::function<void(bool recording)> onRecording = {},
                              const ShortcutBindings* bindings = nullptr, QWidget* parent = nullptr);
    // Recorders still listening stop first, and say so.
    ~ShortcutSettings() override;

    ShortcutRecorder* toggleRecorder() const { return toggleRecorder_; }
    ShortcutRecorder* talkRecorder() const { return talkRecorder_; }
    SettingsRow* toggleRow() const { return toggleRow_; }
    SettingsRow* talkRow() const { return talkRow_; }
    SettingsSection* shortcutsSection() const { return shortcuts_; }
    RToggle* collapseToggle() const { return collapse_; }

private:
    void record(Shortcut& chord, const Shortcut& recorded, const char* key);
    void showBindings();
    void showRefusal(SettingsRow* row, const QString& reason);
    // The keys that work for a row now ("Ctrl+Alt+D", as the desktop or the grabs hold them), or
    // the chord chosen before either answered; none when no keys work.
    std::optional<QString> keysInForce(bool toggle) const;
    std::optional<QString> refusal(bool toggleRow, const Shortcut& chord) const;
    void heardAtDesktop(bool toggle);
    void recordingChanged();

    std::function<void()> onChange_;
    std::function<void(bool)> onRecording_;
    const ShortcutBindings* bindings_;
    bool recording_ = false;
    Shortcut toggle_;
    Shortcut talk_;
    SettingsSection* shortcuts_;
    ShortcutRecorder* toggleRecorder_;
    ShortcutRecorder* talkRecorder_;
    SettingsRow* toggleRow_;
    SettingsRow* talkRow_;
    RToggle* collapse_;
};

}  // namespace quibo
