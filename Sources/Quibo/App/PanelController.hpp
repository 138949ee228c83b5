#pragma once

// The notch panel window's controller. The window and the panel screens both size the visible
// surface through the two static functions here, so the window and its drawing always agree.

#include <QObject>
#include <QSizeF>

namespace quibo {

class AppModel;

class PanelController : public QObject {
    Q_OBJECT

public:
    // The camera housing of the panel's screen. Linux screens have none, so the program runs
    // with `fallback` unless a test or the snapshot mode fixes a notch.
    struct Geometry {
        bool hasNotch = false;
        double notchWidth = 0;
        double notchHeight = 0;

        static Geometry fallback() { return {}; }
        bool operator==(const Geometry&) const = default;
    };

    // The expanded panel away from the composer.
    static constexpr QSizeF expandedSize{640, 520};
    // Room around the expanded surface for its shadow.
    static constexpr double shadowMargin = 40;

    // The expanded surface for the model's route, composer text, clarification and the notch.
    static QSizeF panelSize(const AppModel& model, const Geometry& geometry);
    // The collapsed surface; wider while dictation is busy.
    static QSizeF compactSize(const AppModel& model, const Geometry& geometry);
};

}  // namespace quibo
