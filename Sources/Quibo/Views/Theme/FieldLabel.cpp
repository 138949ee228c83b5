#include "Views/Theme/FieldLabel.hpp"

#include "Views/Theme/Label.hpp"
#include "Views/Theme/Theme.hpp"

namespace quibo {

FieldLabel::FieldLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Theme::captionMedium());
    Theme::setLabelColor(this, Theme::textMuted);
}

}  // namespace quibo
