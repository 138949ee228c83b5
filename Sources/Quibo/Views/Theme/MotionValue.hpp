#pragma once

// A value a widget draws (a colour, an opacity, a size, a frame) that moves to each new target
// along a timing of the design, driven by a QVariantAnimation that belongs to the widget. This
// is the one way the program animates: the controls' standard 0.12-second ease-out on every
// state change, and the notch surface's springs and fades alike. Under Reduce Motion every
// change lands at once.
//
// How a control uses it, keyed on the state that should animate:
//     MotionValue<QColor> fill_{this, Theme::background};      // a member; repaints `this`
//     ...
//     bool hoverChanged = hovering_ != shownHovering_;
//     fill_.show(targetFill(), hoverChanged);   // eased over 0.12 s only when the hover changed,
//                                               // at once when something else did
//     painter.fillPath(path, fill_.value());
// and a screen, with a named animation:
//     frame_.show(panelFrame, Theme::Motion::surfaceOpen);
//     frame_.setOnChange([this] { setGeometry(frame_.value().toRect()); });
//
// A type of one's own animates once a `mix(a, b, t)` for it is declared in its namespace.

#include "Views/Theme/Motion.hpp"
#include "Views/Theme/ReduceMotion.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace quibo {

// The value `t` of the way from `a` to `b`; `t` may pass 1 while a spring overshoots. Colours
// mix premultiplied, so a fade from clear shows no dark fringe, and stay within their range.
double mix(double a, double b, double t);
QColor mix(const QColor& a, const QColor& b, double t);
QPointF mix(const QPointF& a, const QPointF& b, double t);
QSizeF mix(const QSizeF& a, const QSizeF& b, double t);
QRectF mix(const QRectF& a, const QRectF& b, double t);

template <class T>
class MotionValue {
public:
    MotionValue(QWidget* owner, T initial) : owner_(owner), value_(initial), from_(initial), target_(initial) {
        animation_ = new QVariantAnimation(owner);
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        tick_ = QObject::connect(animation_, &QVariantAnimation::valueChanged, owner, [this] { step(); });
        done_ = QObject::connect(animation_, &QVariantAnimation::finished, owner, [this] { land(); });
    }
    ~MotionValue() {
        animation_->stop();
        QObject::disconnect(tick_);
        QObject::disconnect(done_);
    }
    MotionValue(const MotionValue&) = delete;
    MotionValue& operator=(const MotionValue&) = delete;

    // Moves to `target` along `timing`, from wherever the value is now. A target already being
    // moved to keeps its running animation.
    void show(const T& target, const Theme::Motion::Timing& timing) {
        if (target == target_ && (animation_->state() == QAbstractAnimation::Running || value_ == target)) return;
        const int duration = Theme::Motion::milliseconds(Theme::Motion::totalDuration(timing));
        if ((followsReduceMotion_ && Theme::reduceMotion()) || duration <= 0) {
            set(target);
            return;
        }
        animation_->stop();
        from_ = value_;
        target_ = target;
        timing_ = timing;
        animation_->setDuration(duration);
        animation_->start();
    }

    // The controls' keyed form: eased out over `duration` when `animate`, at once otherwise.
    void show(const T& target, bool animate, double duration = Theme::Motion::controlChange) {
        if (animate) show(target, Theme::Motion::Timing(Theme::Motion::easeOut(duration)));
        else set(target);
    }

    // Shows `target` at once, ending any animation.
    void set(const T& target) {
        animation_->stop();
        const bool changed = !(value_ == target);
        from_ = target_ = value_ = target;
        if (changed) notify();
    }

    const T& value() const { return value_; }
    const T& target() const { return target_; }
    bool isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

    // Called at every step instead of repainting the owner.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    // The waveform keeps its short level animation under Reduce Motion.
    void setFollowsReduceMotion(bool follows) { followsReduceMotion_ = follows; }

private:
    void step() {
        const double elapsed = animation_->currentTime() / 1000.0;
        value_ = mix(from_, target_, Theme::Motion::progress(timing_, elapsed));
        notify();
    }
    void land() {
        value_ = target_;
        notify();
    }
    void notify() {
        if (onChange_) onChange_();
        else owner_->update();
    }

    QWidget* owner_;
    QVariantAnimation* animation_;  // a child of the owner
    QMetaObject::Connection tick_, done_;
    T value_, from_, target_;
    Theme::Motion::Timing timing_ = Theme::Motion::easeOut(Theme::Motion::controlChange);
    std::function<void()> onChange_;
    bool followsReduceMotion_ = true;
};

}  // namespace quibo
