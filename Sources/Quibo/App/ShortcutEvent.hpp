#pragma once

// The chord a key press records. Kept apart from the shortcut value because it is the one piece
// of it that needs QtGui.

#include "ViewModels/Shortcut.hpp"

#include <optional>

class QKeyEvent;

namespace quibo {

// Ctrl, Alt, Shift and Super become Control, Option, Shift and Command. None for anything but a
// key press, for a chord without Ctrl, Alt or Super (Shift alone is how text is typed), and for
// a key outside the shortcut's key table (a numeric-pad key among them), which could not be
// grabbed as a global hot key.
std::optional<Shortcut> shortcutFromKeyEvent(const QKeyEvent& event);

}  // namespace quibo
