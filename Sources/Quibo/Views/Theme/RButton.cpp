#include "Views/Theme/RButton.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/QuiboButtonStyle.hpp"

namespace quibo {

RButton::RButton(const QString& title, QWidget* parent) : RButton(title, {}, ButtonKind::secondary, parent) {}

RButton::RButton(const QString& title, std::string symbol, ButtonKind kind, QWidget* parent)
    : QAbstractButton(parent), style_(QuiboButtonStyle::apply(this, kind)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    style_->setSymbol(std::move(symbol));
    setTitle(title);
}

void RButton::setTitle(const QString& title) {
    Theme::nameAfter(this, text(), title);
    setText(title);
    updateGeometry();
}

const std::string& RButton::symbol() const { return style_->symbol(); }

void RButton::setSymbol(std::string symbol) {
    style_->setSymbol(std::move(symbol));
    updateGeometry();
}

ButtonKind RButton::kind() const { return style_->kind(); }

void RButton::setKind(ButtonKind kind) { style_->setKind(kind); }

bool RButton::loading() const { return style_->loading(); }

void RButton::setLoading(bool loading) { style_->setLoading(loading); }

QSize RButton::sizeHint() const { return QuiboButtonStyle::sizeFor(text(), style_->symbol()); }

QSize RButton::minimumSizeHint() const { return sizeHint(); }

void RButton::paintEvent(QPaintEvent*) {}

}  // namespace quibo
