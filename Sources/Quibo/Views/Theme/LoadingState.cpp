#include "Views/Theme/LoadingState.hpp"

#include "Views/Theme/Accessibility.hpp"
#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Spinner.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quibo {

LoadingState::LoadingState(const QString& label, QWidget* parent)
    : QWidget(parent), spinner_(new Spinner(Spinner::small, Theme::text, this)) {
    Theme::setAccessibleRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setLabel(label);
}

void LoadingState::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    placeSpinner();
    update();
}

// The spinner and the label, as one block centred in the view.
QRectF LoadingState::blockRect() const {
    const QFontMetricsF metrics(Theme::caption());
    const double width = std::max(Spinner::small, metrics.horizontalAdvance(label_));
    const double height = Spinner::small + Theme::Space::md + metrics.height();
    return {(this->width() - width) / 2, (this->height() - height) / 2, width, height};
}

QSize LoadingState::sizeHint() const {
    const QFontMetricsF metrics(Theme::caption());
    return {int(std::ceil(std::max(Spinner::small, metrics.horizontalAdvance(label_)))),
            int(std::ceil(Spinner::small + Theme::Space::md + metrics.height()))};
}

void LoadingState::setCard(bool card) {
    if (card_ == card) return;
    card_ = card;
    update();
}

QRectF LoadingState::cardRect() const {
    if (!card_) return {};
    const double padding = Theme::Space::md;
    return blockRect().adjusted(-2 * padding, -padding, 2 * padding, padding);
}

void LoadingState::resizeEvent(QResizeEvent*) { placeSpinner(); }

void LoadingState::placeSpinner() {
    const QRectF block = blockRect();
    const QSize spinner = spinner_->sizeHint();
    spinner_->setGeometry(int(std::lround(block.center().x() - spinner.width() / 2.0)), int(std::lround(block.top())),
                          spinner.width(), spinner.height());
}

void LoadingState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (card_) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect();
        painter.fillPath(Theme::continuousRect(card, Theme::Radius::md), Theme::background);
        Theme::hairlineBorder(painter, card, Theme::Radius::md, Theme::border);
    }
    const QRectF block = blockRect();
    painter.setFont(Theme::caption());
    painter.setPen(Theme::textSecondary);
    painter.drawText(QRectF(block.left(), block.top() + Spinner::small + Theme::Space::md, block.width(),
                            block.height() - Spinner::small - Theme::Space::md),
                     Qt::AlignHCenter | Qt::AlignTop, label_);
}

}  // namespace quibo
