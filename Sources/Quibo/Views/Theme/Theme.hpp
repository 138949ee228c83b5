#pragma once

// The application's named look: colours, type, spacing, corner radii and, through Motion.hpp,
// the surface animations. Screens and controls take every value from here by name and never
// restate a number; a size that belongs to one control only lives in that control's header.
//
// How a screen uses it:
//     painter.fillPath(Theme::continuousRect(rect, Theme::Radius::md), Theme::input);
//     label->setFont(Theme::caption());
//     layout->setSpacing(Theme::Space::sm);
//     auto motion = Theme::Motion::panelContentIn;
//
// A point of the design is one Qt logical pixel. Colours are opaque greys and never depend on
// the desktop's appearance; the look is always light. Fonts are Inter (loaded by
// Theme::loadFonts() at program start) and exist only once a QGuiApplication does, so they are
// functions; everything else is a compile-time constant.

#include "Views/Theme/Motion.hpp"

#include <QColor>
#include <QFont>

namespace quibo::Theme {

// Colours, each an opaque grey given by its 8-bit level.
inline constexpr QColor background{255, 255, 255};  // panel and window; secondary button; selected segment
inline constexpr QColor surface{247, 247, 247};     // cards, banners, list-row highlights
inline constexpr QColor input{247, 247, 247};       // text fields, editors, search field, segmented track
inline constexpr QColor border{229, 229, 229};      // hairlines and outlines
inline constexpr QColor hover{239, 239, 239};       // hovered or active button; disabled primary button
inline constexpr QColor pressed{229, 229, 229};     // pressed secondary or ghost button
inline constexpr QColor text{0, 0, 0};              // primary text and icons
inline constexpr QColor textSecondary{102, 102, 102};
// Slightly lighter than textSecondary, not darker: placeholders, disabled controls, focused outline.
inline constexpr QColor textMuted{112, 112, 112};
inline constexpr QColor primaryFill{0, 0, 0};
inline constexpr QColor primaryText{255, 255, 255};
inline constexpr QColor notch{0, 0, 0};  // the collapsed surface around the camera housing
inline constexpr QColor notchHover{20, 20, 20};
inline constexpr QColor notchText{255, 255, 255};
inline constexpr QColor notchTextSecondary{161, 161, 161};
inline constexpr QColor notchTextMuted{102, 102, 102};

// No colour at all: what a ghost button or an unselected segment fills with.
inline constexpr QColor clear{0, 0, 0, 0};

// `color` at `opacity` (0 to 1), for the fills the controls draw at 0.75, 0.88, 0.9 or 0.6.
QColor withOpacity(QColor color, double opacity);

// Type. Every font is Inter at the given size in points (logical pixels) unless named otherwise.
QFont title();    // 15 semibold: panel and screen titles
QFont heading();  // 13 semibold: section headings, empty-state and list-item titles
QFont button();   // 13 medium: button labels
QFont body();     // 14 regular: text in fields and lists
QFont editor();   // 16 regular: the composer's request editor
QFont prompt();   // 13 regular: prompt text in results, history and notes
QFont caption();  // 12 regular: captions and small labels
QFont captionMedium();  // the caption at medium weight: segment and field labels
QFont micro();    // 10.5 medium: chips and key hints
QFont mono();     // 13 regular, monospaced: monospaced text fields

// The system typeface at any size and weight, for the few texts the tokens do not name
// (a caption at medium weight, a symbol's neighbour).
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);

// Extra space between the lines of multi-line editors and prompt text.
inline constexpr double lineSpacing = 3;

namespace Space {
inline constexpr int xs = 4;
inline constexpr int sm = 8;
inline constexpr int md = 12;
inline constexpr int lg = 16;
inline constexpr int xl = 24;
}  // namespace Space

namespace Radius {
inline constexpr double sm = 6;      // segments inside a segmented control
inline constexpr double md = 8;      // buttons, icon buttons, fields, segmented track
inline constexpr double lg = 10;     // settings cards
inline constexpr double panel = 22;  // the expanded panel's corners
}  // namespace Radius

}  // namespace quibo::Theme
