#include "Views/Workspaces/RowList.hpp"

#include "Views/Theme/ScrollBars.hpp"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quibo {

RowList::RowList(int spacing, QMargins padding, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Theme::makeSlimScrollBars(this);
    viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget;
    stack_ = new QVBoxLayout(canvas_);
    stack_->setContentsMargins(padding);
    stack_->setSpacing(spacing);
    stack_->addStretch(1);
    setWidget(canvas_);
    // The list shows the panel's white through it; setWidget() turns the filling on.
    canvas_->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisible(); });
}

void RowList::setRows(int count, Builder build) {
    verticalScrollBar()->setValue(0);
    replaceRows(count, std::move(build));
    buildVisible();
    if (count_ == 0) Q_EMIT allBuilt();
    scheduleRest();
}

void RowList::updateRows(int count, Builder build, std::optional<int> selectedBefore, std::optional<int> selectedNow) {
    const int position = verticalScrollBar()->value();
    // Shown before the update, or new to the list: the selected row is meant to be seen.
    const bool showSelected = selectedNow && (!selectedBefore || isRowVisible(*selectedBefore));
    replaceRows(count, std::move(build));
    // The scroll bar still has its old range: the rows built now reach as far as the place kept.
    buildVisible();
    layOutNow();
    verticalScrollBar()->setValue(position);
    if (showSelected) showRow(*selectedNow);
    if (count_ == 0) Q_EMIT allBuilt();
    scheduleRest();
}

void RowList::showRow(int index) {
    if (index < 0 || index >= count_) return;
    if (index >= builtCount()) {
        buildNext(index + 1 - builtCount());
        layOutNow();
    }
    ensureWidgetVisible(row(index), 0, stack_->spacing());
}

// The rows take their places and the range follows them now, not on the next turn of the event
// loop, by when a scroll position set meanwhile would have been cut to the old range.
void RowList::layOutNow() {
    stack_->activate();
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layoutRequest);
}

void RowList::replaceRows(int count, Builder build) {
    ++generation_;
    for (auto& row : rows_)
        if (row) {
            row->hide();
            row->deleteLater();
        }
    rows_.clear();
    count_ = std::max(0, count);
    build_ = std::move(build);
}

bool RowList::isRowVisible(int index) const {
    const QWidget* shown = row(index);
    if (!shown || shown->isHidden()) return false;
    const QRect inViewport(shown->mapTo(viewport(), QPoint(0, 0)), shown->size());
    return inViewport.intersects(viewport()->rect());
}

QWidget* RowList::row(int index) const {
    if (index < 0 || index >= int(rows_.size())) return nullptr;
    return rows_[std::size_t(index)];
}

void RowList::buildAll() { buildNext(count_ - builtCount()); }

void RowList::buildNext(int count) {
    const bool wasComplete = builtCount() >= count_;
    for (int i = 0; i < count && builtCount() < count_; ++i) {
        QWidget* row = build_(builtCount(), canvas_);
        // Before the closing stretch.
        stack_->insertWidget(stack_->count() - 1, row);
        // A child added to a list on screen shows only when told to.
        if (canvas_->isVisible()) row->show();
        rows_.emplace_back(row);
    }
    if (!wasComplete && builtCount() >= count_) Q_EMIT allBuilt();
}

// Rows until the built ones reach a screen below the visible part. Heights are not known
// before a row is laid out, so each row is counted by its own height for the list's width.
void RowList::buildVisible() {
    if (builtCount() >= count_) return;
    const int width = std::max(1, viewport()->width());
    const int reach = verticalScrollBar()->value() + 2 * std::max(viewport()->height(), 1);
    int height = stack_->contentsMargins().top();
    for (const auto& row : rows_)
        if (row) height += (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()) + stack_->spacing();
    while (builtCount() < count_ && height < reach) {
        buildNext(1);
        QWidget* row = rows_.back();
        height += (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height()) + stack_->spacing();
    }
}

void RowList::scheduleRest() {
    if (builtCount() >= count_) return;
    QTimer::singleShot(0, this, [this, generation = generation_] {
        if (generation != generation_) return;
        buildNext(rowsPerPass);
        scheduleRest();
    });
}

void RowList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    buildVisible();
}

}  // namespace quibo
