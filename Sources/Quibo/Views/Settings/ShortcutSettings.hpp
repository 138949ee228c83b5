#pragma once

// The Shortcuts page of the settings window: the two global chords, each with its recorder,
// and whether the panel collapses when another application becomes active. A recorded chord
// that differs from the one shown is stored at once and `onChange` is called, which
// re-registers both global hot keys; the collapse switch is stored at once and read by the
// panel at the next focus loss. The page neither validates a chord nor compares the two.
// `onRecording` hears when the first recorder starts listening and when the last one stops
// (the global hot keys step aside meanwhile, so that a chord this program holds can be
// recorded); it hears of a recorded chord's `onChange` before it hears that recording ended.

#include "ViewModels/Shortcut.hpp"

#include <QWidget>

#include <functional>

namespace quibo {

class RToggle;
class ShortcutRecorder;

class ShortcutSettings : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutSettings(std::function<void()> onChange, std::function<void(bool recording)> onRecording = {},
                              QWidget* parent = nullptr);
    // Recorders still listening stop first, and say so.
    ~ShortcutSettings() override;

    ShortcutRecorder* toggleRecorder() const { return toggleRecorder_; }
    ShortcutRecorder* talkRecorder() const { return talkRecorder_; }
    RToggle* collapseToggle() const { return collapse_; }

private:
    void record(Shortcut& chord, const Shortcut& recorded, const char* key);
    void recordingChanged();

    std::function<void()> onChange_;
    std::function<void(bool)> onRecording_;
    bool recording_ = false;
    Shortcut toggle_;
    Shortcut talk_;
    ShortcutRecorder* toggleRecorder_;
    ShortcutRecorder* talkRecorder_;
    RToggle* collapse_;
};

}  // namespace quibo
