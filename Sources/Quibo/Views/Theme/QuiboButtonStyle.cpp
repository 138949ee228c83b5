#include "Views/Theme/QuiboButtonStyle.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusRing.hpp"
#include "Views/Theme/HoverTracking.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Spinner.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace quibo {
namespace {

// The keys that press a button; every other key (Tab among them) goes on as usual.
bool isActivationKey(const QEvent* event) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Space || key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

double symbolWidth(const std::string& symbol) {
    if (symbol.empty()) return 0;
    return QFontMetricsF(Theme::symbolFont(QuiboButtonStyle::symbolSize)).horizontalAdvance(Theme::symbol(symbol));
}

// The width of the label row: the symbol, 6 points, then the title.
double labelWidth(const QString& title, const std::string& symbol) {
    const double text = QFontMetricsF(Theme::button()).horizontalAdvance(title);
    if (symbol.empty()) return text;
    return symbolWidth(symbol) + QuiboButtonStyle::symbolSpacing + text;
}

}  // namespace

QColor QuiboButtonStyle::fill(ButtonKind kind, State state) {
    switch (kind) {
    case ButtonKind::primary:
        if (state.enabled && state.pressed) return Theme::withOpacity(Theme::primaryFill, 0.75);
        if (state.enabled && state.hovering) return Theme::withOpacity(Theme::primaryFill, 0.88);
        if (state.enabled) return Theme::primaryFill;
        if (state.loading) return Theme::withOpacity(Theme::primaryFill, 0.9);
        return Theme::hover;
    case ButtonKind::secondary:
        if (state.pressed) return Theme::pressed;
        if (state.hovering && state.enabled) return Theme::hover;
        return Theme::background;
    case ButtonKind::ghost:
        if (state.pressed) return Theme::pressed;
        if (state.hovering && state.enabled) return Theme::hover;
        return Theme::clear;
    }
    return Theme::clear;
}

QColor QuiboButtonStyle::foreground(ButtonKind kind, State state) {
    if (!state.enabled) return Theme::textMuted;
    switch (kind) {
    case ButtonKind::primary: return Theme::primaryText;
    case ButtonKind::secondary: return Theme::text;
    case ButtonKind::ghost: return state.hovering ? Theme::text : Theme::textSecondary;
    }
    return Theme::text;
}

QColor QuiboButtonStyle::outline(ButtonKind kind, State state) {
    if (kind != ButtonKind::secondary) return Theme::clear;
    return state.enabled ? Theme::border : Theme::withOpacity(Theme::border, 0.6);
}

QSize QuiboButtonStyle::sizeFor(const QString& title, const std::string& symbol) {
    const double height = QFontMetricsF(Theme::button()).height();
    return {int(std::ceil(labelWidth(title, symbol))) + 2 * Theme::Space::md,
            std::max(minimumHeight, int(std::ceil(height)))};
}

QuiboButtonStyle* QuiboButtonStyle::apply(QAbstractButton* button, ButtonKind kind, bool loading) {
    return new QuiboButtonStyle(button, kind, loading);
}

QuiboButtonStyle::QuiboButtonStyle(QAbstractButton* button, ButtonKind kind, bool loading)
    : QObject(button),
      button_(button),
      kind_(kind),
      loading_(loading),
      fill_(button, Theme::clear),
      foreground_(button, Theme::clear),
      outline_(button, Theme::clear),
      spinner_(new Spinner(Spinner::small, Theme::text, button)) {
    button->setAttribute(Qt::WA_Hover);
    button->setFont(Theme::button());
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
    new HoverTracking(button, [this](bool hovering) {
        hovering_ = hovering;
        sync();
    });
    shown_ = state();
    fill_.set(fill(kind_, shown_));
    foreground_.set(foreground(kind_, shown_));
    outline_.set(outline(kind_, shown_));
    sync();
}

void QuiboButtonStyle::setKind(ButtonKind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    sync();
}

void QuiboButtonStyle::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    if (loading) button_->setDown(false);
    sync();
}

void QuiboButtonStyle::setSymbol(std::string symbol) {
    if (symbol_ == symbol) return;
    symbol_ = std::move(symbol);
    button_->update();
}

QuiboButtonStyle::State QuiboButtonStyle::state() const {
    State state;
    state.loading = loading_;
    state.enabled = button_->isEnabled() && !loading_;
    // A disabled button is never pressed or highlighted by hover.
    state.hovering = state.enabled && hovering_;
    state.pressed = state.enabled && button_->isDown();
    return state;
}

void QuiboButtonStyle::sync() {
    const State now = state();
    // Keyed on hover and press: those ease, any other change (kind, enabled, loading) lands at once.
    const bool animate = now.hovering != shown_.hovering || now.pressed != shown_.pressed;
    shown_ = now;
    fill_.show(fill(kind_, now), animate);
    foreground_.show(foreground(kind_, now), animate);
    outline_.show(outline(kind_, now), animate);

    spinner_->setColor(kind_ == ButtonKind::primary ? Theme::primaryText : Theme::text);
    spinner_->setVisible(loading_);
    const QSize size = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint((button_->width() - size.width()) / 2, (button_->height() - size.height()) / 2),
                                size));
    button_->update();
}

bool QuiboButtonStyle::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) return false;
    switch (event->type()) {
    case QEvent::Paint:
        if (!(state() == shown_)) sync();
        paint();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        if (loading_) return true;
        QMetaObject::invokeMethod(this, &QuiboButtonStyle::sync, Qt::QueuedConnection);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (loading_ && isActivationKey(event)) return true;
        QMetaObject::invokeMethod(this, &QuiboButtonStyle::sync, Qt::QueuedConnection);
        break;
    case QEvent::MouseMove:
    case QEvent::EnabledChange:
        QMetaObject::invokeMethod(this, &QuiboButtonStyle::sync, Qt::QueuedConnection);
        break;
    case QEvent::FocusIn:
        keyboardFocus_ = Theme::isKeyboardFocus(static_cast<QFocusEvent*>(event)->reason());
        button_->update();
        break;
    case QEvent::FocusOut:
        keyboardFocus_ = false;
        button_->update();
        break;
    case QEvent::Resize:
        sync();
        break;
    default:
        break;
    }
    return false;
}

void QuiboButtonStyle::paint() {
    QPainter painter(button_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = button_->rect();
    painter.fillPath(Theme::continuousRect(bounds, Theme::Radius::md), fill_.value());
    Theme::hairlineBorder(painter, bounds, Theme::Radius::md, outline_.value());
    if (keyboardFocus_ && button_->hasFocus()) Theme::drawFocusRing(painter, bounds, Theme::Radius::md);

    // The label keeps its place while loading and is only made invisible, so the width holds.
    if (loading_) return;
    const QRectF content = bounds.adjusted(Theme::Space::md, 0, -Theme::Space::md, 0);
    const QString title = button_->text();
    const double width = std::min(labelWidth(title, symbol_), content.width());
    double x = content.left() + (content.width() - width) / 2;
    if (!symbol_.empty()) {
        const double symbolBox = symbolWidth(symbol_);
        Theme::drawSymbol(painter, QRectF(x, bounds.top(), symbolBox, bounds.height()), symbol_, symbolSize,
                          foreground_.value());
        x += symbolBox + symbolSpacing;
    }
    const QRectF textRect(x, bounds.top(), content.right() - x, bounds.height());
    painter.setFont(Theme::button());
    painter.setPen(foreground_.value());
    const QString shown = QFontMetricsF(Theme::button()).elidedText(title, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace quibo
