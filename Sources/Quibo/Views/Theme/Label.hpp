#pragma once

// A line of the design's text: a QLabel in a type token and a colour, showing its text verbatim
// (never read as markup), optionally wrapping onto as many lines as its width allows.
//
// How a screen uses it:
//     layout->addWidget(Theme::label(workspace.name, Theme::heading(), Theme::text, this));
//     auto* detail = Theme::label(note, Theme::caption(), Theme::textMuted, this, Theme::Wrap::lines);

#include <QColor>
#include <QFont>
#include <QLabel>

namespace quibo::Theme {

enum class Wrap { none, lines };

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, Wrap wrap = Wrap::none);
void setLabelColor(QLabel* label, const QColor& color);

}  // namespace quibo::Theme
