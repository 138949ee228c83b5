#include "App/TextEditingMenu.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMetaObject>
#include <QWidget>

namespace quibo::TextEditingMenu {

const std::vector<Item>& items() {
    static const std::vector<Item> items{
        {"Undo", "undo", "Ctrl+Z"},  {"Redo", "redo", "Ctrl+Shift+Z"}, {"Cut", "cut", "Ctrl+X"},
        {"Copy", "copy", "Ctrl+C"},  {"Paste", "paste", "Ctrl+V"},     {"Select All", "selectAll", "Ctrl+A"},
    };
    return items;
}

void install(QWidget& window) {
    for (const auto& item : items()) {
        auto* action = new QAction(item.title, &window);
        action->setShortcut(QKeySequence(item.shortcut));
        action->setShortcutContext(Qt::WindowShortcut);
        // No target of its own: the command goes to the field that has the keyboard, if it
        // knows it.
        QObject::connect(action, &QAction::triggered, &window, [slot = item.slot] {
            if (auto* focused = QApplication::focusWidget())
                if (focused->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
                    QMetaObject::invokeMethod(focused, slot);
        });
        window.addAction(action);
    }
}

}  // namespace quibo::TextEditingMenu
