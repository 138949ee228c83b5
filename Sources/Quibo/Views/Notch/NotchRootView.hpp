#pragma once

// The panel screens' root: the one view the panel window shows for the life of the process.
// It draws a single surface hanging from the top edge of the window, centred: the black pill
// while the panel is collapsed, the white panel with a soft shadow while it is expanded, and
// morphs between them (size and corners on the surface springs; colour, shadow, border and the
// two contents' opacities on their own curves; everything at once under Reduce Motion). The
// rest of the window stays transparent; the window sizes itself through PanelController.
//
// Both contents are always there: `AppModel::isExpanded` decides which one is visible, takes
// the pointer and is exposed to assistive technology. The expanded content is enabled while
// `AppModel::panelContentEnabled` holds.
//
// How the shell hosts it:
//     auto* root = new NotchRootView(model, [this] { return geometry(); }, panelWindow);
//     // make it the window's whole content; the window's frame follows panelSize/compactSize.

#include "App/PanelController.hpp"
#include "Views/Notch/NotchSurfaceShape.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QWidget>

#include <QImage>

#include <functional>
#include <tuple>

class QGraphicsOpacityEffect;

namespace quibo {

class AppModel;
class CollapsedPill;
class ExpandedPanelView;

class NotchRootView : public QWidget {
    Q_OBJECT

public:
    static constexpr double shadowOpacity = 0.16;
    static constexpr double shadowBlur = 20;
    static constexpr double shadowOffset = 8;  // downwards
    static constexpr int shadowScale = 4;

    NotchRootView(AppModel& model, std::function<PanelController::Geometry()> geometry,
                  QWidget* parent = nullptr);

    // The outline for the model's current state at `size`.
    NotchSurfaceShape shape(const PanelController::Geometry& geometry, QSizeF size) const;

    // What the surface shows at this moment, mid-morph included.
    struct Shown {
        NotchSurfaceShape surface;
        QColor fill;
        double shadowOpacity = 0;
        QColor border;
        double pillOpacity = 0;
        double panelOpacity = 0;
        QSizeF pillFrame;
        QSizeF panelFrame;
    };
    Shown shown() const;
    // Whether any part of the surface is still moving.
    bool isAnimating() const;

    CollapsedPill* pill() const { return pill_; }
    ExpandedPanelView* panel() const { return panel_; }

    // The surface the model asks for, with room for the shadow while expanded.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh(bool animate = true);
    void place();
    QPainterPath outline() const;
    // Repaints the layers that draw the surface.
    void repaintSurface();
    void paintPanelFade(QPainter& painter) const;
    void paintSurface(QPainter& painter);
    QRectF shadowImageRect() const;
    const QImage& shadowImage(const QPainterPath& path);

    AppModel& model_;
    std::function<PanelController::Geometry()> geometry_;
    // The open panel has taken the keyboard since it last opened.
    bool panelLive_;

    MotionValue<QSizeF> size_;
    MotionValue<QPointF> radii_;  // (top, bottom)
    MotionValue<QSizeF> pillFrame_;
    MotionValue<QSizeF> panelFrame_;
    MotionValue<QColor> fill_;
    MotionValue<double> shadow_;
    MotionValue<QColor> border_;
    MotionValue<double> pillOpacity_;
    MotionValue<double> panelOpacity_;

    ExpandedPanelView* panel_;
    QWidget* panelFader_;
    CollapsedPill* pill_;
    QGraphicsOpacityEffect* pillFade_;
    QWidget* surfaceLayer_;
    QImage shadowCache_;
    std::tuple<QSize, QSizeF, QPointF> shadowKey_;
    double notchPadding_ = 0;
};

}  // namespace quibo
