#include "Views/Notch/SurfaceClipEffect.hpp"

#include <QPainter>
#include <QPixmap>

namespace quibo {

SurfaceClipEffect::SurfaceClipEffect(QObject* parent) : QGraphicsEffect(parent) {}

void SurfaceClipEffect::setClip(const QPainterPath& clip) {
    if (clip == clip_) return;
    clip_ = clip;
    update();
}

void SurfaceClipEffect::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void SurfaceClipEffect::draw(QPainter* painter) {
    // A faded-out content costs nothing to draw.
    if (opacity_ <= 0 || clip_.isEmpty()) return;
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // Keeping the content only where the outline is filled gives the edge its
        // anti-aliasing, which a clip path on the painter would not.
        QPainter mask(&image);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.translate(-offset);
        mask.fillPath(clip_, Qt::black);
    }
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->drawImage(offset, image);
    painter->restore();
}

}  // namespace quibo
