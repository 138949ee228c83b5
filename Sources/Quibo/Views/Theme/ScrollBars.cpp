#include "Views/Theme/ScrollBars.hpp"

#include <QScrollBar>

namespace quibo::Theme {

void makeSlimScrollBars(QAbstractScrollArea* area) {
    // Style sheets are the one way to restyle a stock scroll bar without writing a QStyle.
    static const QString sheet = QStringLiteral(
        "QScrollBar { background: transparent; margin: 0; border: none; }"
        "QScrollBar:vertical { width: %1px; }"
        "QScrollBar:horizontal { height: %1px; }"
        "QScrollBar::handle { background: rgba(0, 0, 0, 60); border-radius: 3px; margin: 1px; }"
        "QScrollBar::handle:hover { background: rgba(0, 0, 0, 100); }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }").arg(scrollBarWidth);
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
}

}  // namespace quibo::Theme
