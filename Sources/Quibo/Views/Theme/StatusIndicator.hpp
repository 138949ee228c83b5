#pragma once

// A status light with an optional label after it, read out as one element: for `ready` a
// filled 6-point dot in `dotColor`, for `busy` a small spinner in a 10-point frame, for `idle`
// a 6-point ring stroked 1 point in `ringColor`; then, 6 points on, the label in caption text
// and secondary grey. The spinner takes the dot colour, so a light on the black pill spins
// white. Switching between busy and the others moves the label by 4 points.
//
// How a screen uses it:
//     auto* analysis = new StatusIndicator(StatusKind::busy, tr("Analyzing"), this);
//     analysis->setKind(StatusKind::ready);
//     auto* pillLight = new StatusIndicator(StatusKind::idle, std::nullopt, this,
//                                           Theme::notchText, Theme::notchTextMuted);

#include "Views/Theme/StatusKind.hpp"
#include "Views/Theme/Theme.hpp"

#include <QWidget>

#include <optional>

namespace quibo {

class Spinner;

class StatusIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr double dotDiameter = 6;
    static constexpr double busyFrame = 10;
    static constexpr double busyDiameter = 8;  // the mini spinner scaled by 0.8
    static constexpr int spacing = 6;

    StatusIndicator(StatusKind kind, std::optional<QString> label = std::nullopt, QWidget* parent = nullptr,
                    QColor dotColor = Theme::text, QColor ringColor = Theme::textMuted);

    StatusKind kind() const { return kind_; }
    void setKind(StatusKind kind);
    const std::optional<QString>& label() const { return label_; }
    void setLabel(std::optional<QString> label);
    void setColors(QColor dotColor, QColor ringColor);

    // The square the glyph of a kind takes.
    static double glyphFrame(StatusKind kind);
    // Draws the dot or the ring of `kind` centred in `frame` (the spinner is a widget of its own).
    static void paintGlyph(QPainter& painter, const QRectF& frame, StatusKind kind, const QColor& dotColor,
                           const QColor& ringColor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QRectF glyphRect() const;

    StatusKind kind_;
    std::optional<QString> label_;
    QColor dotColor_;
    QColor ringColor_;
    Spinner* spinner_;
};

}  // namespace quibo
