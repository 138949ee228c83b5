#pragma once

// The switch of the settings pages, at the small control size: a capsule track, black when on
// and light grey when off, with a white knob that slides (0.12 s, at once under Reduce Motion).
// It shows no label: its title is its accessible name and tooltip. A click or Space flips it.
//
// How a screen uses it:
//     auto* notify = new RToggle(tr("Completion notifications"), this);
//     notify->setChecked(preferences.completionNotificationsEnabled());
//     connect(notify, &RToggle::toggled, this, [](bool on) { ... });

#include "Views/Theme/MotionValue.hpp"

#include <QAbstractButton>

namespace quibo {

class RToggle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int width = 32;
    static constexpr int height = 18;
    static constexpr double knobInset = 1.5;
    static constexpr QColor offTrack{218, 218, 218};  // the desktop switch's off track

    RToggle(const QString& title, QWidget* parent = nullptr, bool isOn = false);

    QString title() const { return accessibleName(); }
    void setTitle(const QString& title);
    // Where the knob is drawn now, from 0 (off) to 1 (on).
    double knobPosition() const { return knob_.value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool keyboardFocus_ = false;
    MotionValue<double> knob_;
};

}  // namespace quibo
