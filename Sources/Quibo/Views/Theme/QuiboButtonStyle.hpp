#pragma once

// How a text button of the design looks and reacts: the fill, label colour and outline of its
// kind in each state (enabled, hovered, pressed, loading), a spinner over the label while
// loading (the label keeps its place, so the button keeps its width), and the 0.12-second ease
// of every hover and press. A loading button takes no clicks or keys and shows no hover.
//
// RButton draws with it. A screen that owns a button of its own applies it to that button, which
// from then on is drawn by the style and owns it:
//     auto* record = new QPushButton(tr("Record Shortcut"), this);
//     QuiboButtonStyle::apply(record, ButtonKind::secondary);
//     record->setMinimumSize(QuiboButtonStyle::sizeFor(record->text()));
// The colour rules are pure functions, so a view that draws a button-like shape itself can use
// them too.

#include "Views/Theme/ButtonKind.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QObject>
#include <QSize>

#include <string>

namespace quibo {

class Spinner;

class QuiboButtonStyle : public QObject {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 28;
    static constexpr double symbolSize = 11.5;  // the symbol before the title, medium weight
    static constexpr int symbolSpacing = 6;

    // What the colour rules look at. `enabled` is false for a loading button.
    struct State {
        bool enabled = true;
        bool hovering = false;
        bool pressed = false;
        bool loading = false;
        bool operator==(const State&) const = default;
    };
    static QColor fill(ButtonKind kind, State state);
    static QColor foreground(ButtonKind kind, State state);
    static QColor outline(ButtonKind kind, State state);  // clear but for `secondary`

    // The size a label with this title (and symbol) needs: the label plus 12 on each side, at
    // least 28 high.
    static QSize sizeFor(const QString& title, const std::string& symbol = {});

    // Draws `button` from now on; the style becomes a child of the button.
    static QuiboButtonStyle* apply(QAbstractButton* button, ButtonKind kind, bool loading = false);

    ButtonKind kind() const { return kind_; }
    void setKind(ButtonKind kind);
    bool loading() const { return loading_; }
    void setLoading(bool loading);
    // The symbol drawn before the title; empty for none.
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string symbol);
    bool hovering() const { return hovering_; }
    // The state as the button shows it now.
    State state() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QuiboButtonStyle(QAbstractButton* button, ButtonKind kind, bool loading);
    void sync();
    void paint();

    QAbstractButton* button_;
    ButtonKind kind_;
    bool loading_;
    std::string symbol_;
    bool hovering_ = false;
    bool keyboardFocus_ = false;
    State shown_;
    MotionValue<QColor> fill_;
    MotionValue<QColor> foreground_;
    MotionValue<QColor> outline_;
    Spinner* spinner_;
};

}  // namespace quibo
