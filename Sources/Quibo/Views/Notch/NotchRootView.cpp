#include "Views/Notch/NotchRootView.hpp"

#include "ViewModels/AppModel.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Notch/CollapsedPill.hpp"
#include "Views/Notch/ExpandedPanelView.hpp"
#include "Views/Notch/SurfaceClipEffect.hpp"
#include "Views/Theme/Theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <cmath>
#include <utility>

namespace quibo {
namespace {

constexpr const char* hiddenProperty = "quiboSurfaceContentHidden";

// A full-window layer that draws one part of the surface and lets the pointer through.
class Layer : public QWidget {
public:
    Layer(QWidget* parent, std::function<void(QPainter&)> draw) : QWidget(parent), draw_(std::move(draw)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw_(painter);
    }

private:
    std::function<void(QPainter&)> draw_;
};

// The pill and the panel as assistive technology sees them: the one that is not showing is
// reported invisible, read live since the state flips with every expand and collapse.
class SurfaceContentAccessible : public QAccessibleWidget {
public:
    SurfaceContentAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (widget()->property(hiddenProperty).toBool()) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }
    QStringList actionNames() const override {
        if (role() != QAccessible::Button) return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) return button->click();
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* surfaceContentFactory(const QString&, QObject* object) {
    if (auto* pill = qobject_cast<CollapsedPill*>(object)) return new SurfaceContentAccessible(pill, QAccessible::Button);
    if (auto* panel = qobject_cast<ExpandedPanelView*>(object))
        return new SurfaceContentAccessible(panel, QAccessible::Grouping);
    return nullptr;
}

void setHiddenFromAccessibility(QWidget* widget, bool hidden) {
    if (widget->property(hiddenProperty).toBool() == hidden) return;
    widget->setProperty(hiddenProperty, hidden);
    QAccessible::State changed;
    changed.invisible = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

template <class T>
void moveTo(MotionValue<T>& value, const T& target, const Theme::Motion::Timing& timing, bool animate) {
    if (animate) value.show(target, timing);
    else value.set(target);
}

QRect centredAtTop(double areaWidth, QSizeF size) {
    const int width = int(std::lround(size.width()));
    return {int(std::lround((areaWidth - width) / 2)), 0, width, int(std::lround(size.height()))};
}

}  // namespace

NotchRootView::NotchRootView(AppModel& model, std::function<PanelController::Geometry()> geometry, QWidget* parent)
    : QWidget(parent), model_(model), geometry_(std::move(geometry)), shownExpanded_(model.isExpanded()),
      size_(this, {}), radii_(this, {}), pillFrame_(this, {}), panelFrame_(this, {}), fill_(this, Theme::notch),
      shadow_(this, 0.0), border_(this, Theme::clear), pillOpacity_(this, 1.0), panelOpacity_(this, 0.0) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(surfaceContentFactory);
        return true;
    }();
    (void)factoryInstalled;

    // Only the surface is drawn; the window around it stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    fillLayer_ = new Layer(this, [this](QPainter& painter) { paintFill(painter); });
    auto* shadow = new QGraphicsDropShadowEffect(fillLayer_);
    shadow->setBlurRadius(shadowBlur);
    shadow->setOffset(0, shadowOffset);
    shadow->setColor(Theme::clear);
    shadow->setEnabled(false);
    fillLayer_->setGraphicsEffect(shadow);

    const PanelController::Geometry g = geometry_ ? geometry_() : PanelController::Geometry::fallback();
    pill_ = new CollapsedPill(model_, g, this);
    pillClip_ = new SurfaceClipEffect(pill_);
    pill_->setGraphicsEffect(pillClip_);
    panel_ = new ExpandedPanelView(model_, this);
    panelClip_ = new SurfaceClipEffect(panel_);
    panel_->setGraphicsEffect(panelClip_);
    borderLayer_ = new Layer(this, [this](QPainter& painter) { paintBorder(painter); });

    for (auto* value : {&pillFrame_, &panelFrame_, &size_}) value->setOnChange([this] { place(); });
    radii_.setOnChange([this] { place(); });
    fill_.setOnChange([this] { fillLayer_->update(); });
    border_.setOnChange([this] { borderLayer_->update(); });
    shadow_.setOnChange([this, shadow] {
        shadow->setColor(Theme::withOpacity(Qt::black, shadow_.value()));
        // An invisible shadow is not worth its blur.
        shadow->setEnabled(shadow_.value() > 0);
    });
    pillOpacity_.setOnChange([this] { pillClip_->setOpacity(pillOpacity_.value()); });
    panelOpacity_.setOnChange([this] { panelClip_->setOpacity(panelOpacity_.value()); });

    for (auto signal : {&AppModel::expandedChanged, &AppModel::panelContentEnabledChanged, &AppModel::routeChanged,
                        &AppModel::inputChanged, &AppModel::clarificationChanged})
        connect(&model_, signal, this, [this] { refresh(); });
    connect(&model_.voice(), &VoiceController::stateChanged, this, [this] { refresh(); });

    refresh(/*animate=*/false);  // the first state shows at once
}

NotchSurfaceShape NotchRootView::shape(const PanelController::Geometry& geometry, QSizeF size) const {
    return NotchSurfaceShape::of(size, geometry, model_.isExpanded());
}

void NotchRootView::refresh(bool animate) {
    namespace Motion = Theme::Motion;
    const PanelController::Geometry g = geometry_ ? geometry_() : PanelController::Geometry::fallback();
    const bool open = model_.isExpanded();
    const QSizeF compact = PanelController::compactSize(model_, g);
    const QSizeF panel = PanelController::panelSize(model_, g);
    const NotchSurfaceShape surface = shape(g, open ? panel : compact);

    const Motion::Timing surfaceMotion = open ? Motion::surfaceOpen : Motion::surfaceClose;
    moveTo(size_, QSizeF(surface.width, surface.height), surfaceMotion, animate);
    moveTo(radii_, QPointF(surface.topRadius, surface.bottomRadius), surfaceMotion, animate);
    moveTo(pillFrame_, compact, surfaceMotion, animate);
    moveTo(panelFrame_, panel, surfaceMotion, animate);

    const Motion::Timing colorMotion = open ? Motion::surfaceColorToPanel : Motion::surfaceColorToNotch;
    moveTo(fill_, open ? Theme::background : Theme::notch, colorMotion, animate);
    moveTo(shadow_, open ? shadowOpacity : 0.0, colorMotion, animate);
    moveTo(border_, open ? Theme::border : Theme::clear, colorMotion, animate);
    moveTo(pillOpacity_, open ? 0.0 : 1.0, open ? Motion::compactContentOut : Motion::compactContentIn, animate);
    moveTo(panelOpacity_, open ? 1.0 : 0.0, open ? Motion::panelContentIn : Motion::panelContentOut, animate);

    pill_->setScreenGeometry(g);
    notchPadding_ = g.hasNotch ? g.notchHeight : 0;
    panel_->setContentsMargins(0, int(std::lround(notchPadding_)), 0, 0);

    // Pointer, enabled state and accessibility switch at once, not with the fades.
    pill_->setAttribute(Qt::WA_TransparentForMouseEvents, open);
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    if (open) pill_->clearHover();
    panel_->setEnabled(model_.panelContentEnabled());
    setHiddenFromAccessibility(pill_, open);
    setHiddenFromAccessibility(panel_, !open);

    if (open && !shownExpanded_) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !panel_->isAncestorOf(focus)) panel_->setFocus(Qt::OtherFocusReason);
    }
    shownExpanded_ = open;
    place();
}

void NotchRootView::place() {
    pill_->setGeometry(centredAtTop(width(), pillFrame_.value()));
    panel_->setGeometry(centredAtTop(width(), panelFrame_.value()));
    const QPainterPath path = outline();
    pillClip_->setClip(path.translated(-QPointF(pill_->pos())));
    panelClip_->setClip(path.translated(-QPointF(panel_->pos())));
    fillLayer_->update();
    borderLayer_->update();
}

QPainterPath NotchRootView::outline() const {
    const QSizeF size = size_.value();
    const QPointF radii = radii_.value();
    return NotchSurfaceShape{size.width(), size.height(), radii.x(), radii.y()}.path(QRectF(rect()));
}

void NotchRootView::paintFill(QPainter& painter) const { painter.fillPath(outline(), fill_.value()); }

void NotchRootView::paintBorder(QPainter& painter) const {
    if (border_.value().alpha() == 0) return;
    painter.strokePath(outline(), QPen(border_.value(), 1));
}

NotchRootView::Shown NotchRootView::shown() const {
    const QSizeF size = size_.value();
    const QPointF radii = radii_.value();
    return {{size.width(), size.height(), radii.x(), radii.y()},
            fill_.value(),
            shadow_.value(),
            border_.value(),
            pillOpacity_.value(),
            panelOpacity_.value(),
            pillFrame_.value(),
            panelFrame_.value()};
}

bool NotchRootView::isAnimating() const {
    return size_.isAnimating() || radii_.isAnimating() || pillFrame_.isAnimating() || panelFrame_.isAnimating() ||
           fill_.isAnimating() || shadow_.isAnimating() || border_.isAnimating() || pillOpacity_.isAnimating() ||
           panelOpacity_.isAnimating();
}

QSize NotchRootView::sizeHint() const {
    const PanelController::Geometry g = geometry_ ? geometry_() : PanelController::Geometry::fallback();
    if (!model_.isExpanded()) return PanelController::compactSize(model_, g).toSize();
    const QSizeF panel = PanelController::panelSize(model_, g);
    const int margin = int(PanelController::shadowMargin);
    return {int(std::ceil(panel.width())) + 2 * margin, int(std::ceil(panel.height())) + margin};
}

void NotchRootView::resizeEvent(QResizeEvent*) {
    fillLayer_->setGeometry(rect());
    borderLayer_->setGeometry(rect());
    borderLayer_->raise();
    refresh();
}

}  // namespace quibo
