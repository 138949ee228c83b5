#include "Views/Workspaces/RowReveal.hpp"

#include "Views/Theme/Motion.hpp"
#include "Views/Theme/ReduceMotion.hpp"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace quibo {

void revealRowPart(QWidget* part) {
    if (Theme::reduceMotion()) return;
    // The effect draws the part offscreen: it stays only while the fade runs.
    auto* effect = new QGraphicsOpacityEffect(part);
    effect->setOpacity(0);
    part->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(Theme::Motion::milliseconds(rowOpenDuration));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(fade, &QPropertyAnimation::finished, part, [part] { part->setGraphicsEffect(nullptr); });
    fade->start();
}

}  // namespace quibo
