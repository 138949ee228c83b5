#pragma once

// The platform's text editing widgets (QLineEdit, QTextEdit) with their own chrome off: no
// frame, no background, black text in the given font, and the placeholder in the given grey. The
// design's fields draw their fill and outline around them.
//
// How a control uses it:
//     auto* edit = new QLineEdit(this);
//     Theme::makePlainInput(edit, Theme::body(), Theme::textMuted);

#include "Views/Theme/Accessibility.hpp"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quibo::Theme {

void makePlainInput(QWidget* input, const QFont& font, const QColor& placeholder);

// Sets the placeholder of a QLineEdit or QTextEdit, which also names it (nameAfter).
template <class Input>
void setPlaceholder(Input* input, const QString& placeholder) {
    nameAfter(input, input->placeholderText(), placeholder);
    input->setPlaceholderText(placeholder);
}

}  // namespace quibo::Theme
