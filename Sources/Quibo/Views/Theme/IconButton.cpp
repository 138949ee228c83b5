#include "Views/Theme/IconButton.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusRing.hpp"
#include "Views/Theme/HoverTracking.hpp"
#include "Views/Theme/PressDimStyle.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFocusEvent>
#include <QPainter>

namespace quibo {

IconButton::IconButton(std::string symbol, const QString& help, QWidget* parent, bool active)
    : QAbstractButton(parent),
      symbol_(std::move(symbol)),
      active_(active),
      fill_(this, fillColor(true, active, false)),
      symbolColor_(this, symbolColor(true, active, false)),
      dim_(PressDimStyle::apply(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setHelp(help);
    sync(false);
    // Keyed on hover alone: the hover eases, other changes land at once.
    new HoverTracking(this, [this](bool hovering) {
        hovering_ = hovering;
        sync(true);
    });
}

void IconButton::setSymbol(std::string symbol) {
    symbol_ = std::move(symbol);
    update();
}

void IconButton::setHelp(const QString& help) {
    setToolTip(help);
    setAccessibleName(help);
}

void IconButton::setActive(bool active, double ease) {
    if (active_ == active) return;
    active_ = active;
    sync(ease > 0, ease);
}

QColor IconButton::symbolColor(bool enabled, bool active, bool hovering) {
    if (!enabled) return Theme::textMuted;
    if (active || hovering) return Theme::text;
    return Theme::textSecondary;
}

QColor IconButton::fillColor(bool enabled, bool active, bool hovering) {
    if (active || (hovering && enabled)) return Theme::hover;
    return Theme::clear;
}

void IconButton::sync(bool animate, double duration) {
    fill_.show(fillColor(isEnabled(), active_, hovering_), animate, duration);
    symbolColor_.show(symbolColor(isEnabled(), active_, hovering_), animate, duration);
}

QSize IconButton::sizeHint() const { return {side, side}; }

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.setOpacity(dim_->opacity());
    painter.fillPath(Theme::continuousRect(bounds, Theme::Radius::md), fill_.value());
    if (keyboardFocus_ && hasFocus()) Theme::drawFocusRing(painter, bounds, Theme::Radius::md);
    Theme::drawSymbol(painter, bounds, symbol_, symbolSize, symbolColor_.value());
}

void IconButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) sync(false);
    QAbstractButton::changeEvent(event);
}

void IconButton::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = Theme::isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

}  // namespace quibo
