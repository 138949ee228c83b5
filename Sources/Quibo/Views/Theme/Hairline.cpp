#include "Views/Theme/Hairline.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/Theme.hpp"

#include <QPainter>

namespace quibo {

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Theme::hideFromAccessibility(this);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::border);
}

}  // namespace quibo
