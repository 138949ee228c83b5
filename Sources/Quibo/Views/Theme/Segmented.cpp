#include "Views/Theme/Segmented.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusRing.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/MotionValue.hpp"
#include "Views/Theme/PressDimStyle.hpp"
#include "Views/Theme/Theme.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace quibo {

// One segment: its label on a card that is there only while it is selected.
class SegmentItem : public QAbstractButton {
public:
    SegmentItem(Segmented* owner, int index, const QString& label)
        : QAbstractButton(owner),
          owner_(owner),
          index_(index),
          card_(this, Theme::clear),
          outline_(this, Theme::clear),
          label_(this, Theme::textMuted),
          dim_(PressDimStyle::apply(this)) {
        setText(label);
        setAccessibleName(label);
        // No tooltip of its own: the control's tooltip (the help for the choice) shows over
        // every segment, and a segment's own would only repeat the label the user is looking at.
        setFont(Theme::captionMedium());
        setCheckable(true);  // the selected segment reads as checked
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] { owner_->pick(index_); });
    }

    void show(bool selected, bool hovered, bool animate) {
        setChecked(selected);
        card_.show(selected ? Theme::background : Theme::clear, animate);
        outline_.show(selected ? Theme::border : Theme::clear, animate);
        label_.show(Segmented::labelColor(selected, hovered), animate);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(Theme::captionMedium());
        return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * Segmented::itemPadding,
                std::max(Segmented::itemMinimumHeight, int(std::ceil(metrics.height())))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(dim_->opacity());
        const QRectF bounds = rect();
        painter.fillPath(Theme::continuousRect(bounds, Theme::Radius::sm), card_.value());
        Theme::hairlineBorder(painter, bounds, Theme::Radius::sm, outline_.value());
        painter.setFont(Theme::captionMedium());
        painter.setPen(label_.value());
        painter.drawText(bounds.adjusted(Segmented::itemPadding, 0, -Segmented::itemPadding, 0), Qt::AlignCenter,
                         text());
    }
    void enterEvent(QEnterEvent*) override { owner_->setHovered(index_); }
    void leaveEvent(QEvent*) override { owner_->setHovered(-1); }

private:
    Segmented* owner_;
    int index_;
    MotionValue<QColor> card_;
    MotionValue<QColor> outline_;
    MotionValue<QColor> label_;
    PressDimStyle* dim_;
};

Segmented::Segmented(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(trackPadding, trackPadding, trackPadding, trackPadding);
    layout->setSpacing(itemSpacing);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Segmented::setOptionValues(const QVariantList& options, const QStringList& labels) {
    for (SegmentItem* item : items_) {
        layout()->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    items_.clear();
    options_ = options;
    hovered_ = -1;
    for (int i = 0; i < options.size(); ++i) {
        auto* item = new SegmentItem(this, i, i < labels.size() ? labels[i] : QString());
        layout()->addWidget(item);
        items_.push_back(item);
    }
    sync(false);
    updateGeometry();
}

void Segmented::setSelectionValue(const QVariant& selection) {
    if (selection_ == selection && selection_.isValid()) return;
    selection_ = selection;
    sync(true);  // keyed on the selection
}

int Segmented::selectedIndex() const {
    for (int i = 0; i < options_.size(); ++i)
        if (selection_.isValid() && options_[i] == selection_) return i;
    return -1;
}

std::vector<QAbstractButton*> Segmented::items() const { return {items_.begin(), items_.end()}; }

QColor Segmented::labelColor(bool selected, bool hovered) {
    if (selected) return Theme::text;
    if (hovered) return Theme::textSecondary;
    return Theme::textMuted;
}

void Segmented::pick(int index) {
    if (index < 0 || index >= options_.size()) return;
    const bool changed = index != selectedIndex();
    selection_ = options_[index];
    sync(changed);
    if (changed) Q_EMIT selectionChanged();
}

void Segmented::setHovered(int index) {
    if (hovered_ == index) return;
    hovered_ = index;
    sync(false);
}

void Segmented::sync(bool animate) {
    const int selected = selectedIndex();
    for (int i = 0; i < int(items_.size()); ++i) items_[i]->show(i == selected, i == hovered_, animate);
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), Theme::input);
    Theme::hairlineBorder(painter, rect(), Theme::Radius::md, Theme::border);
    if (keyboardFocus_ && hasFocus()) Theme::drawFocusRing(painter, rect(), Theme::Radius::md);
}

void Segmented::keyPressEvent(QKeyEvent* event) {
    const int count = int(options_.size());
    const int selected = selectedIndex();
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left: next = selected < 0 ? 0 : std::max(selected - 1, 0); break;
    case Qt::Key_Right: next = selected < 0 ? 0 : std::min(selected + 1, count - 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = count - 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (count > 0) pick(next);
}

void Segmented::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = Theme::isKeyboardFocus(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void Segmented::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace quibo
