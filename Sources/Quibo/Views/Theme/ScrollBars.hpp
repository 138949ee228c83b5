#pragma once

// Scroll bars in the design's quiet look: a thin grey handle on no track and no arrow buttons,
// for editors and lists on the white panel, in place of the toolkit's boxed bars.
//
// How a screen uses it:
//     auto* list = new QScrollArea(this);
//     Theme::makeSlimScrollBars(list);

#include <QAbstractScrollArea>

namespace quibo::Theme {

inline constexpr int scrollBarWidth = 8;

void makeSlimScrollBars(QAbstractScrollArea* area);

}  // namespace quibo::Theme
