#pragma once

// A key or shortcut shown as text ("Ctrl+Enter"): micro text in muted grey, 5 points of
// padding left and right and 1 above and below, in a hairline outline with corners of radius 4
// (a fixed value, not the small radius token); no fill.
//
// How a screen uses it:
//     footer->addWidget(new KeyHint(tr("Ctrl+Enter"), this));

#include "Views/Theme/OutlinedText.hpp"

namespace quibo {

class KeyHint : public OutlinedText {
    Q_OBJECT

public:
    static constexpr double radius = 4;

    explicit KeyHint(const QString& text, QWidget* parent = nullptr);
};

}  // namespace quibo
