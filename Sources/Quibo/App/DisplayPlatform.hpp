#pragma once

// Which of Qt's platforms the program's windows run on. The pill's place at the top of the
// screen, its input shape and the global key grabs are X11's, so on a Wayland session the
// windows run through XWayland (the xcb platform): also where QT_QPA_PLATFORM asks for Wayland,
// as many Sway and Hyprland users set it for all their programs, since natively on Wayland the
// pill could be neither placed nor kept above other windows. Any other platform asked for (the
// offscreen one of the snapshots and the tests, xcb itself) is kept.

#include <optional>
#include <string>

namespace quibo::DisplayPlatform {

// The platform to run on, for a session where WAYLAND_DISPLAY is `waylandDisplay` (null when
// unset) and QT_QPA_PLATFORM is `requested` (null when unset); none keeps what was asked for.
std::optional<std::string> chosen(const char* waylandDisplay, const char* requested);

// Sets QT_QPA_PLATFORM accordingly; before the QApplication exists.
void apply();

}  // namespace quibo::DisplayPlatform
