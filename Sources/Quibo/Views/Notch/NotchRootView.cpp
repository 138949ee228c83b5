#include "Views/Notch/NotchRootView.hpp"

#include "ViewModels/AppModel.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Notch/CollapsedPill.hpp"
#include "Views/Notch/ExpandedPanelView.hpp"
#include "Views/Theme/Theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGraphicsOpacityEffect>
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

// Three box blurs in a row come close to a Gaussian of the given deviation.
void boxBlurAlpha(QImage& image, double deviation) {
    const int radius = std::max(1, int(std::lround((std::sqrt(4 * deviation * deviation + 1) - 1) / 2)));
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j) line[j] = at(i, j);
            int sum = 0;
            for (int j = -radius - 1; j < radius; ++j) sum += j >= 0 && j < length ? line[j] : 0;
            for (int j = 0; j < length; ++j) {
                sum += j + radius < length ? line[j + radius] : 0;
                sum -= j - radius - 1 >= 0 ? line[j - radius - 1] : 0;
                at(i, j) = uchar(sum / (2 * radius + 1));
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) -> uchar& { return image.scanLine(y)[x]; });
        pass(w, h, [&](int x, int y) -> uchar& { return image.scanLine(y)[x]; });
    }
}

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
    : QWidget(parent), model_(model), geometry_(std::move(geometry)), panelLive_(model.isExpanded() && model.panelContentEnabled()),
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

    // From the bottom up: the panel, a layer that fades it, the pill (faded by an effect of its
    // own), and a layer that cuts both to the outline and puts the fill and the shadow behind
    // them and the border on top. The panel carries no graphics effect, so the pages may use
    // effects of their own (Qt draws an effect inside another one out of place).
    const PanelController::Geometry g = geometry_ ? geometry_() : PanelController::Geometry::fallback();
    panel_ = new ExpandedPanelView(model_, this);
    panelFader_ = new Layer(this, [this](QPainter& painter) { paintPanelFade(painter); });
    pill_ = new CollapsedPill(model_, g, this);
    pillFade_ = new QGraphicsOpacityEffect(pill_);
    pill_->setGraphicsEffect(pillFade_);
    surfaceLayer_ = new Layer(this, [this](QPainter& painter) { paintSurface(painter); });

    for (auto* value : {&pillFrame_, &panelFrame_, &size_}) value->setOnChange([this] { place(); });
    radii_.setOnChange([this] { place(); });
    for (auto* value : {&fill_, &border_}) value->setOnChange([this] { repaintSurface(); });
    shadow_.setOnChange([this] { repaintSurface(); });
    pillOpacity_.setOnChange([this] { pillFade_->setOpacity(pillOpacity_.value()); });
    panelOpacity_.setOnChange([this] { repaintSurface(); });

    for (auto signal : {&AppModel::expandedChanged, &AppModel::panelContentEnabledChanged, &AppModel::routeChanged,
                        &AppModel::inputChanged, &AppModel::clarificationChanged})
        connect(&model_, signal, this, [this] { refresh(); });
    connect(&model_.voice(), &VoiceController::stateChanged, this, [this] { refresh(); });

    refresh(/*animate=*/false);  // the first state shows at once
    pillFade_->setOpacity(pillOpacity_.value());  // the effect's own default is 0.7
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

    // The keyboard goes into the panel as soon as it can take it: the model opens the panel a
    // moment before the window enables its content, and a disabled panel takes no focus, which
    // left the first keys after an opening (Escape among them) with no widget to go to.
    const bool live = open && model_.panelContentEnabled();
    if (live && !panelLive_) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !panel_->isAncestorOf(focus)) panel_->setFocus(Qt::OtherFocusReason);
    }
    panelLive_ = live;
    place();
}

void NotchRootView::repaintSurface() {
    panelFader_->update();
    surfaceLayer_->update();
}

void NotchRootView::place() {
    pill_->setGeometry(centredAtTop(width(), pillFrame_.value()));
    panel_->setGeometry(centredAtTop(width(), panelFrame_.value()));
    repaintSurface();
}

QPainterPath NotchRootView::outline() const {
    const QSizeF size = size_.value();
    const QPointF radii = radii_.value();
    return NotchSurfaceShape{size.width(), size.height(), radii.x(), radii.y()}.path(QRectF(rect()));
}

void NotchRootView::paintPanelFade(QPainter& painter) const {
    // What lies below this layer is the panel alone.
    const double opacity = panelOpacity_.value();
    if (opacity >= 1) return;
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(rect(), Theme::withOpacity(Qt::black, opacity));
}

void NotchRootView::paintSurface(QPainter& painter) {
    const QPainterPath path = outline();
    // The contents only inside the outline (a composition mode acts only where something is
    // drawn, so the outside is drawn), then behind them the fill, and the shadow behind that.
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.fillPath(outside.subtracted(path), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.fillPath(path, fill_.value());
    if (shadow_.value() > 0) {
        painter.setOpacity(shadow_.value());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shadowImageRect(), shadowImage(path));
        painter.setOpacity(1);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (border_.value().alpha() > 0) painter.strokePath(path, QPen(border_.value(), 1));
}

QRectF NotchRootView::shadowImageRect() const {
    const QSize small = (size() + QSize(shadowScale - 1, shadowScale - 1)) / shadowScale;
    return {0, shadowOffset, double(small.width() * shadowScale), double(small.height() * shadowScale)};
}

// The shadow is blurred at a quarter of the size, which a soft shadow hides, and kept until the
// outline changes.
const QImage& NotchRootView::shadowImage(const QPainterPath& path) {
    const QSize small = ((size() + QSize(shadowScale - 1, shadowScale - 1)) / shadowScale).expandedTo(QSize(1, 1));
    const auto key = std::make_tuple(size(), size_.value(), radii_.value());
    if (!shadowCache_.isNull() && key == shadowKey_) return shadowCache_;
    QImage image(small, QImage::Format_Alpha8);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(1.0 / shadowScale, 1.0 / shadowScale);
        painter.fillPath(path, Qt::black);
    }
    boxBlurAlpha(image, shadowBlur / 2 / shadowScale);
    // Black of the blurred coverage, ready to draw at the shadow's opacity.
    QImage shadow(small, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < small.height(); ++y) {
        const uchar* alpha = image.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < small.width(); ++x) out[x] = qRgba(0, 0, 0, alpha[x]);
    }
    shadowCache_ = std::move(shadow);
    shadowKey_ = key;
    return shadowCache_;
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
    panelFader_->setGeometry(rect());
    surfaceLayer_->setGeometry(rect());
    refresh();
}

}  // namespace quibo
