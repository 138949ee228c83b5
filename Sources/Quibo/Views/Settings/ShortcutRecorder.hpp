#pragma once

// The button that records a global shortcut: it shows the chord ("Ctrl+Alt+Space"); a click
// starts recording ("Press keys…"), and from then on every key press of the application is
// taken by the recorder, so typing reaches no control and no menu shortcut fires. Escape
// cancels (whatever modifiers are held); a chord with Ctrl, Alt or Super is recorded and ends
// recording, unless the page's check refuses it (another shortcut has it): then it says why and
// goes on listening; a bare key or Shift with a key is swallowed and recording goes on. A second
// click, or the recorder leaving the screen, cancels.
//
// How a page uses it:
//     auto* toggle = new ShortcutRecorder(currentChord, this);
//     connect(toggle, &ShortcutRecorder::shortcutRecorded, this, [](const Shortcut& chord) { … });

#include "ViewModels/Shortcut.hpp"
#include "Views/Theme/RButton.hpp"

#include <functional>
#include <optional>

namespace quibo {

class ShortcutRecorder : public RButton {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 110;

    explicit ShortcutRecorder(Shortcut shortcut, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    const Shortcut& shortcut() const { return shortcut_; }
    // Shows another chord; emits nothing.
    void setShortcut(const Shortcut& shortcut);
    // What to show in place of the chord while not recording: the keys the desktop bound when
    // it holds the shortcut, which need not be the chord recorded. None shows the chord.
    void setBoundLabel(std::optional<QString> label);
    bool isRecording() const { return recording_; }
    // Why a chord cannot be recorded here, as a sentence; none takes it.
    void setCheck(std::function<std::optional<QString>(const Shortcut&)> check) { check_ = std::move(check); }

    void start();
    void stop();

Q_SIGNALS:
    // A chord was recorded; it may equal the one shown before. Announced before recording ends.
    void shortcutRecorded(const Shortcut& shortcut);
    // A chord the check refused, with its reason; recording goes on.
    void chordRefused(const QString& reason);
    void recordingChanged(bool recording);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    Shortcut shortcut_;
    std::optional<QString> boundLabel_;
    std::function<std::optional<QString>(const Shortcut&)> check_;
    bool recording_ = false;
};

}  // namespace quibo
