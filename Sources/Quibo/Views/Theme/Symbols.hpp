#pragma once

// The symbols the screens name (the names of the design, such as "magnifyingglass" or
// "doc.on.doc") and the Material Icons glyphs that draw them, in one table. A symbol is text in
// the Material Icons font, so it takes a colour like any text.
//
// How a screen uses it:
//     Theme::drawSymbol(painter, iconRect, "xmark", 12.5, Theme::textSecondary);
//     label->setFont(Theme::symbolFont(18)); label->setText(Theme::symbol("text.append"));
//     trayIcon->setIcon(Theme::symbolIcon("sparkle", 16, Theme::text));
//
// Sizes are given as the design gives them, as the font size a symbol is drawn at. A Material
// Icons glyph fills only about five sixths of its em while the design's symbols fill a little
// more than theirs, so the symbol font is `symbolScale` times the given size.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <string_view>
#include <vector>

namespace quibo::Theme {

inline constexpr double symbolScale = 4.0 / 3.0;

// The glyph for a symbol name; empty (and reported once on the log) for a name not in the table.
QString symbol(std::string_view name);
// Every name the table knows, in table order.
std::vector<std::string_view> symbolNames();

QFont symbolFont(double size);

// Draws the symbol centred in `rect`.
void drawSymbol(QPainter& painter, const QRectF& rect, std::string_view name, double size, const QColor& color);

// The symbol as an icon of `size` × `size` pixels, for the tray and menus.
QIcon symbolIcon(std::string_view name, int size, const QColor& color);

}  // namespace quibo::Theme
