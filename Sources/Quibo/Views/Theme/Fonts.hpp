#pragma once

// The program's typefaces, loaded from files at start so that every machine draws the same
// letters and symbols: Inter (the system font of the design), Material Icons (the symbols) and
// DejaVu Sans Mono (monospaced fields). Each is looked for first in the resources folder's
// `fonts/` (where the build and an installation put copies) and then where Debian installs it.
//
// How the program uses it: call Theme::loadFonts() once, after the QApplication is made and
// before the first widget (the program's main and the widget-test main do). A font that cannot
// be found is reported once on the log and the desktop's default font stands in for it.

#include <QString>
#include <QStringList>

#include <string_view>

namespace quibo::Theme {

struct FontLoadReport {
    QStringList loaded;   // the files that were added
    QStringList missing;  // the fonts that were not found or could not be read, by name
};

// Adds the fonts to the application's font database. Safe to call again: fonts are loaded and
// problems reported only on the first call, whose report every later call returns.
const FontLoadReport& loadFonts();

// Families as the fonts name themselves.
inline constexpr std::string_view interFamily = "Inter";
inline constexpr std::string_view symbolFamily = "Material Icons";
inline constexpr std::string_view monoFamily = "DejaVu Sans Mono";

}  // namespace quibo::Theme
