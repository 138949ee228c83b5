#pragma once

// The square 28 × 28 button of one symbol, used in headers and toolbars. `help` is both its
// tooltip and its accessible name. `active` gives it the toggled-on look (a grey square and a
// black symbol) for a page whose button is open; hover shows the same grey. It dims while
// pressed (PressDimStyle) and honours being disabled, by itself or by its surroundings.
//
// How a screen uses it:
//     auto* history = new IconButton("clock.arrow.circlepath", tr("Prompt history"), this);
//     connect(history, &IconButton::clicked, ...);
//     history->setActive(model->route() == Route::history);

#include "Views/Theme/MotionValue.hpp"

#include <QAbstractButton>

#include <string>

namespace quibo {

class PressDimStyle;

class IconButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 28;
    static constexpr double symbolSize = 12.5;  // medium weight

    IconButton(std::string symbol, const QString& help, QWidget* parent = nullptr, bool active = false);

    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string symbol);
    QString help() const { return toolTip(); }
    void setHelp(const QString& help);
    bool isActive() const { return active_; }
    // `ease` in seconds: the look changes over it (at once under Reduce Motion); 0 at once.
    void setActive(bool active, double ease = 0);
    bool hovering() const { return hovering_; }

    // First match wins: disabled muted, active or hovered black, else secondary grey; the fill
    // grey when active (even disabled) or hovered and enabled, else clear.
    static QColor symbolColor(bool enabled, bool active, bool hovering);
    static QColor fillColor(bool enabled, bool active, bool hovering);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void sync(bool animate, double duration = Theme::Motion::controlChange);

    std::string symbol_;
    bool active_;
    bool hovering_ = false;
    bool keyboardFocus_ = false;
    MotionValue<QColor> fill_;
    MotionValue<QColor> symbolColor_;
    PressDimStyle* dim_;
};

}  // namespace quibo
