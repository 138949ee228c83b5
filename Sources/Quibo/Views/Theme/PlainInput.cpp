#include "Views/Theme/PlainInput.hpp"

#include "Views/Theme/Theme.hpp"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QLineEdit>
#include <QPalette>

namespace quibo::Theme {

void makePlainInput(QWidget* input, const QFont& font, const QColor& placeholder, const QColor& ground) {
    input->setFont(font);
    QPalette palette = input->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, ground);
        palette.setColor(group, QPalette::Window, Qt::transparent);
        palette.setColor(group, QPalette::Text, group == QPalette::Disabled ? textMuted : text);
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    input->setPalette(palette);
    input->setAutoFillBackground(false);
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    if (auto* line = qobject_cast<QLineEdit*>(input)) {
        line->setFrame(false);
        line->setTextMargins(0, 0, 0, 0);
    }
    if (auto* frame = qobject_cast<QFrame*>(input)) frame->setFrameShape(QFrame::NoFrame);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(input)) area->viewport()->setAutoFillBackground(false);
}

}  // namespace quibo::Theme
