#pragma once

// The Shortcuts page of the settings window: the two global chords, each with its recorder,
// and whether the panel collapses when another application becomes active. A recorded chord
// that differs from the one shown is stored at once and `onChange` is called, which
// re-registers both global hot keys; the collapse switch is stored at once and read by the
// panel at the next focus loss. The page neither validates a chord nor compares the two.

#include "ViewModels/Shortcut.hpp"

#include <QWidget>

#include <functional>

namespace quibo {

class RToggle;
class ShortcutRecorder;

class ShortcutSettings : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutSettings(std::function<void()> onChange, QWidget* parent = nullptr);

    ShortcutRecorder* toggleRecorder() const { return toggleRecorder_; }
    ShortcutRecorder* talkRecorder() const { return talkRecorder_; }
    RToggle* collapseToggle() const { return collapse_; }

private:
    void record(Shortcut& chord, const Shortcut& recorded, const char* key);

    std::function<void()> onChange_;
    Shortcut toggle_;
    Shortcut talk_;
    ShortcutRecorder* toggleRecorder_;
    ShortcutRecorder* talkRecorder_;
    RToggle* collapse_;
};

}  // namespace quibo
