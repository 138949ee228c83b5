#include "Views/Workspaces/ListRow.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/FocusRing.hpp"
#include "Views/Theme/HoverTracking.hpp"
#include "Views/Theme/PressDimStyle.hpp"
#include "Views/Theme/Theme.hpp"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace quibo {

namespace {

// A row is a button that can be the list's selection: assistive technology hears "selected"
// on the selected row only.
class ListRowAccessible : public QAccessibleWidget {
public:
    explicit ListRowAccessible(ListRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<ListRow*>(widget())->isSelected();
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<ListRow*>(widget())->click();
        else QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* listRowFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<ListRow*>(object)) return new ListRowAccessible(row);
    return nullptr;
}

}  // namespace

ListRow::ListRow(bool selected, std::function<void()> action, QWidget* content, QWidget* parent)
    : QAbstractButton(parent),
      content_(content),
      selected_(selected),
      fill_(this, fillColor(selected, false)),
      dim_(PressDimStyle::apply(this)),
      contentDim_(new QGraphicsOpacityEffect(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(listRowFactory);
        return true;
    }();
    (void)factoryInstalled;

    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    frame->setSpacing(0);
    content_->setParent(this);
    frame->addWidget(content_);
    // The dimming is an offscreen pass over the content: on only while the row is pressed.
    contentDim_->setEnabled(false);
    content_->setGraphicsEffect(contentDim_);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    // Keyed on hover alone: the hover eases, a change of selection lands at once.
    new HoverTracking(this, [this](bool hovering) {
        hovering_ = hovering;
        fill_.show(fillColor(selected_, hovering_), true);
    });
}

QColor ListRow::fillColor(bool selected, bool hovering) {
    if (selected) return Theme::hover;
    if (hovering) return Theme::surface;
    return Theme::clear;
}

void ListRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    fill_.set(fillColor(selected_, hovering_));
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

bool ListRow::hasHeightForWidth() const { return layout()->hasHeightForWidth(); }
int ListRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }
QSize ListRow::sizeHint() const { return layout()->totalSizeHint(); }
QSize ListRow::minimumSizeHint() const { return layout()->totalMinimumSize(); }

void ListRow::paintEvent(QPaintEvent*) {
    const double opacity = dim_->opacity();
    contentDim_->setOpacity(opacity);
    contentDim_->setEnabled(opacity < 1);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.setOpacity(opacity);
    painter.fillPath(Theme::continuousRect(bounds, Theme::Radius::md), fill_.value());
    if (keyboardFocus_ && hasFocus()) Theme::drawFocusRing(painter, bounds, Theme::Radius::md);
}

void ListRow::focusInEvent(QFocusEvent* event) {
    keyboardFocus_ = Theme::isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void ListRow::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

bool ListRow::hitButton(const QPoint& position) const {
    return Theme::continuousRect(rect(), Theme::Radius::md).contains(position);
}

}  // namespace quibo
