#pragma once

// The chord a key press records, and whether a text that names keys names a chord. Kept apart
// from the shortcut value because they are the pieces of it that need QtGui.

#include "ViewModels/Shortcut.hpp"

#include <optional>

class QKeyEvent;
class QString;

namespace quibo {

// Ctrl, Alt, Shift and Super become Control, Option, Shift and Command. None for anything but a
// key press, for a chord without Ctrl, Alt or Super (Shift alone is how text is typed), and for
// a key outside the shortcut's key table (a numeric-pad key among them), which could not be
// grabbed as a global hot key.
std::optional<Shortcut> shortcutFromKeyEvent(const QKeyEvent& event);

// True when `keys` names the chord: as Quibo shows it ("Ctrl+Alt+Space"), or as a desktop
// describes the keys it bound, the way Qt writes them ("Meta+D", "CTRL+ALT+k"), one of several
// sequences ("Ctrl+Alt+D, Meta+D") being enough.
bool keysNameChord(const QString& keys, const Shortcut& chord);

}  // namespace quibo
