#include "Views/Theme/Theme.hpp"

#include "Views/Theme/Fonts.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quibo::Theme {
namespace {

// The design measures type in points of its own, which are logical pixels here. Qt sizes fonts
// in typographic points, so the size is converted through the screen's logical resolution;
// pixel sizes would lose the half point of `micro`.
double typographicPoints(double logicalPixels) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return logicalPixels * 72.0 / dpi;
}

QFont makeFont(std::string_view family, double size, QFont::Weight weight) {
    QFont font(QString::fromUtf8(family.data(), qsizetype(family.size())));
    font.setPointSizeF(typographicPoints(size));
    font.setWeight(weight);
    // The desktop's hinting settings differ between machines; unhinted outlines draw the same
    // everywhere and keep the proportions the sizes were chosen for.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * color.alphaF()));
    return color;
}

QFont systemFont(double size, QFont::Weight weight) { return makeFont(interFamily, size, weight); }

QFont title() { return systemFont(15, QFont::DemiBold); }
QFont heading() { return systemFont(13, QFont::DemiBold); }
QFont button() { return systemFont(13, QFont::Medium); }
QFont body() { return systemFont(14); }
QFont editor() { return systemFont(16); }
QFont prompt() { return systemFont(13); }
QFont caption() { return systemFont(12); }
QFont captionMedium() { return systemFont(12, QFont::Medium); }
QFont micro() { return systemFont(10.5, QFont::Medium); }

QFont mono() {
    QFont font = makeFont(monoFamily, 13, QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace quibo::Theme
