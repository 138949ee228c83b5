#pragma once

// How an opened row shows its action line: faded in over the rows' 0.2-second ease-out, at
// once under Reduce Motion. The row's longer text lines appear with the opening itself.
//
// How a row uses it:
//     actions_->setVisible(open);
//     if (open) revealRowPart(actions_);

#include <QWidget>

namespace quibo {

inline constexpr double rowOpenDuration = 0.2;

void revealRowPart(QWidget* part);

}  // namespace quibo
