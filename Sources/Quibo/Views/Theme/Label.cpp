#include "Views/Theme/Label.hpp"

#include <QPalette>

namespace quibo::Theme {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, Wrap wrap) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(label, color);
    label->setWordWrap(wrap == Wrap::lines);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    // A label draws in the role that contrasts with its background role, and that role is
    // inherited: inside a button (a list row is one, with a Button background) it would be
    // ButtonText, which keeps the black the panel gives it. The label's own colour is meant,
    // wherever it stands.
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace quibo::Theme
