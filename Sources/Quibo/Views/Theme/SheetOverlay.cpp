#include "Views/Theme/SheetOverlay.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Theme.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>

#include <algorithm>

namespace quibo {

namespace {

// On a host: where its sheets hang from.
constexpr const char* sheetTopProperty = "quiboSheetTop";

QWidget* hostFor(QWidget* owner) {
    for (QWidget* widget = owner; widget; widget = widget->parentWidget())
        if (widget->property(sheetTopProperty).isValid()) return widget;
    return owner;
}

}  // namespace

void SheetOverlay::markHost(QWidget* host, int sheetTop) { host->setProperty(sheetTopProperty, sheetTop); }

SheetOverlay* SheetOverlay::openOn(QWidget* host) {
    for (auto* layer : host->findChildren<SheetOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (!layer->isHidden()) return layer;
    return nullptr;
}

SheetOverlay::SheetOverlay(QWidget* sheet, QWidget* owner, std::function<void()> cancel)
    : QWidget(hostFor(owner)), sheet_(sheet), cancel_(std::move(cancel)) {
    QWidget* host = parentWidget();
    // Disabled, the header's buttons and the page are out of reach of Tab and of their
    // shortcuts too, not only of the pointer the layer catches.
    for (auto* part : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (part == this || part->isWindow() || !part->isEnabled()) continue;
        part->setEnabled(false);
        blocked_.emplace_back(part);
    }
    sheet_->setParent(this);
    setGeometry(host->rect());
    host->installEventFilter(this);
    sheet_->installEventFilter(this);
    // The page that opened the sheet handles its answer; without the page there is none to give.
    if (owner != host)
        connect(owner, &QObject::destroyed, this, [this] {
            // Hidden at once: no click or key reaches the sheet on its way out.
            dismiss();
        });
    place();
    raise();
}

SheetOverlay::~SheetOverlay() { release(); }

void SheetOverlay::dismiss() {
    release();
    hide();
    deleteLater();
}

void SheetOverlay::release() {
    for (auto& part : blocked_)
        if (part) part->setEnabled(true);
    blocked_.clear();
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The sheet grows by a line when it has something more to say (a failed save).
    if (watched == sheet_ && event->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, event);
}

void SheetOverlay::place() {
    const QVariant hostTop = parentWidget()->property(sheetTopProperty);
    const int top = hostTop.isValid() ? hostTop.toInt() : topMargin;
    const int natural = sheet_->hasHeightForWidth() ? sheet_->heightForWidth(sheet_->width()) : sheet_->sizeHint().height();
    const QSize size(sheet_->width(),
                     std::max(std::min(natural, height() - top - topMargin), sheet_->minimumSizeHint().height()));
    sheet_->setGeometry(QRect(QPoint((width() - size.width()) / 2, top), size));
    update();  // the card under it
}

void SheetOverlay::resizeEvent(QResizeEvent*) { place(); }

void SheetOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Keys the sheet's controls leave unused come up to the layer.
bool SheetOverlay::event(QEvent* event) {
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (key) {
        const auto* pressed = static_cast<QKeyEvent*>(event);
        if (pressed->key() == Qt::Key_Escape && pressed->modifiers() == Qt::NoModifier) {
            // Claimed in the override, the key comes back as a press rather than as a shortcut.
            if (event->type() == QEvent::KeyPress && cancel_) cancel_();
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(Theme::text, dimming));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = sheet_->geometry();
    painter.fillPath(Theme::continuousRect(card, Theme::Radius::md), Theme::background);
    Theme::hairlineBorder(painter, card, Theme::Radius::md, Theme::border);
}

}  // namespace quibo
