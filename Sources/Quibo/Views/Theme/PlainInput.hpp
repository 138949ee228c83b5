#pragma once

// The platform's text editing widgets (QLineEdit, QTextEdit) with their own chrome off: no
// frame, no background, black text in the given font, and the placeholder in the given grey. The
// design's fields draw their fill and outline around them.
//
// How a control uses it:
//     auto* edit = new QLineEdit(this);
//     Theme::makePlainInput(edit, Theme::body(), Theme::textMuted);
//     Theme::makePlainInput(title, Theme::title(), Theme::textMuted, Theme::background);  // straight on the panel

#include "Views/Theme/Accessibility.hpp"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quibo::Theme {

// `ground`: the colour the input stands on, painted under its text. The platform draws a text
// caret by inverting what lies under it, and the panel lays its white in behind its content only
// after the content is drawn: a field with no fill of its own under it (a fill drawn by its
// parent serves) must paint its ground, or its caret comes out white on white.
void makePlainInput(QWidget* input, const QFont& font, const QColor& placeholder, const QColor& ground = Qt::transparent);

// Sets the placeholder of a QLineEdit or QTextEdit, which also names it (nameAfter).
template <class Input>
void setPlaceholder(Input* input, const QString& placeholder) {
    nameAfter(input, input->placeholderText(), placeholder);
    input->setPlaceholderText(placeholder);
}

}  // namespace quibo::Theme
