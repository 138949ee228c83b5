#include "Views/Theme/AnchoredPopover.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Theme.hpp"

#include <QGuiApplication>
#include <QPainterPathStroker>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quibo {

AnchoredPopover::AnchoredPopover(QWidget* anchor, Edge preferredEdge, QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      anchor_(anchor),
      preferredEdge_(preferredEdge),
      edge_(preferredEdge) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    edge_ = openingEdge();
    place();
}

void AnchoredPopover::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    content_->setParent(this);
    layout()->addWidget(content_);
}

AnchoredPopover::Edge AnchoredPopover::openingEdge() const {
    if (!anchor_) return preferredEdge_;
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return preferredEdge_;
    const QRect available = screen->availableGeometry();
    const int needed = sizeHint().height();
    const bool roomAbove = anchor.top() - needed >= available.top();
    const bool roomBelow = anchor.bottom() + needed <= available.bottom();
    if (preferredEdge_ == Edge::top) return roomAbove || !roomBelow ? Edge::top : Edge::bottom;
    return roomBelow || !roomAbove ? Edge::bottom : Edge::top;
}

void AnchoredPopover::place() {
    // The arrow's side gets its height on top of the shadow room.
    const int m = shadowMargin;
    if (edge_ == Edge::bottom) layout()->setContentsMargins(m, m + arrowHeight, m, m);
    else layout()->setContentsMargins(m, m, m, m + arrowHeight);
}

void AnchoredPopover::present() {
    edge_ = openingEdge();
    place();
    adjustSize();
    if (anchor_) {
        const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        int x = anchor.center().x() - width() / 2;
        if (QScreen* screen = anchor_->screen()) {
            const QRect available = screen->availableGeometry();
            x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - width()));
        }
        const int y = edge_ == Edge::bottom ? anchor.bottom() + 1 - shadowMargin / 2
                                            : anchor.top() - height() + shadowMargin / 2;
        move(x, y);
    }
    show();
    raise();
}

void AnchoredPopover::dismiss() { hide(); }

void AnchoredPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Q_EMIT dismissed();
}

void AnchoredPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int m = shadowMargin;
    const QRectF card = edge_ == Edge::bottom ? QRectF(rect()).adjusted(m, m + arrowHeight, -m, -m)
                                              : QRectF(rect()).adjusted(m, m, -m, -m - arrowHeight);

    // The arrow points at the anchor's centre, wherever the screen edge pushed the card.
    double arrowX = card.center().x();
    if (anchor_) {
        const QPoint anchorCentre = mapFromGlobal(anchor_->mapToGlobal(anchor_->rect().center()));
        arrowX = std::clamp(double(anchorCentre.x()), card.left() + radius + arrowWidth / 2.0,
                            card.right() - radius - arrowWidth / 2.0);
    }
    QPainterPath arrow;
    if (edge_ == Edge::bottom) {
        arrow.moveTo(arrowX - arrowWidth / 2.0, card.top() + 1);
        arrow.lineTo(arrowX, card.top() - arrowHeight);
        arrow.lineTo(arrowX + arrowWidth / 2.0, card.top() + 1);
    } else {
        arrow.moveTo(arrowX - arrowWidth / 2.0, card.bottom() - 1);
        arrow.lineTo(arrowX, card.bottom() + arrowHeight);
        arrow.lineTo(arrowX + arrowWidth / 2.0, card.bottom() - 1);
    }
    arrow.closeSubpath();
    const QPainterPath shape = Theme::continuousRect(card, radius).united(arrow);

    // A soft shadow: a few widening, fading outlines under the card.
    for (int step = m / 2; step >= 1; --step) {
        QPainterPathStroker stroker;
        stroker.setWidth(step * 2);
        painter.fillPath(stroker.createStroke(shape).translated(0, 2), QColor(0, 0, 0, 5));
    }
    painter.fillPath(shape, Theme::background);
    painter.strokePath(shape, QPen(Theme::border, Theme::hairlineWidth));
}

}  // namespace quibo
