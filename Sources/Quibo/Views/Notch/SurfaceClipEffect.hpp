#pragma once

// How the pill and the panel are drawn inside the notch surface: clipped to its outline with
// anti-aliased edges, at their own cross-fade opacity. Qt clips widgets to rectangles (or to
// aliased masks) only, and one effect per content keeps the two fades independent.

#include <QGraphicsEffect>
#include <QPainterPath>

namespace quibo {

class SurfaceClipEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit SurfaceClipEffect(QObject* parent = nullptr);

    // The outline in the coordinates of the widget the effect is on.
    void setClip(const QPainterPath& clip);
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

protected:
    void draw(QPainter* painter) override;

private:
    QPainterPath clip_;
    double opacity_ = 1;
};

}  // namespace quibo
