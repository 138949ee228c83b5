#pragma once

// A small outlined label (a task type, a technique, a count): micro text in secondary grey,
// 7 points of padding left and right and 2 above and below, in a hairline capsule; no fill.
//
// How a screen uses it:
//     row->addWidget(new Chip(tr("feature"), this));

#include "Views/Theme/OutlinedText.hpp"

namespace quibo {

class Chip : public OutlinedText {
    Q_OBJECT

public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);
};

}  // namespace quibo
