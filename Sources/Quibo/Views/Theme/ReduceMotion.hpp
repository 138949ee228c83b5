#pragma once

// Reduce Motion: when it is on, every control's change and every named animation of the design
// happens at once. It is read from, in this order: an override set by tests, the environment
// switch QUIBO_REDUCE_MOTION (1 on, 0 off), the desktop's animation setting (GNOME's
// org.gnome.desktop.interface enable-animations, read through `gsettings`), and otherwise off.
//
// How the program uses it: call Theme::readDesktopReduceMotion() once at start; MotionValue
// asks Theme::reduceMotion() at every change, so nothing else needs to look at it.

#include <optional>

namespace quibo::Theme {

bool reduceMotion();

// Asks `gsettings` for the desktop's animation setting without waiting for it; the answer takes
// effect when it arrives. Where there is no gsettings or no such key, the setting stays off.
void readDesktopReduceMotion();

// Tests fix the setting with this; std::nullopt returns to the environment and the desktop.
void setReduceMotionOverride(std::optional<bool> on);

}  // namespace quibo::Theme
