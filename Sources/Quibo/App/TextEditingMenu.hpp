#pragma once

// The editing commands of every text field (Undo, Redo, Cut, Copy, Paste, Select All) as
// window shortcuts that act on whichever field has the keyboard. Qt's fields already answer
// their standard keys themselves; these actions catch the keys where a field does not, and give
// the commands their one place, as an Edit menu does.

#include <QString>

#include <vector>

class QWidget;

namespace quibo::TextEditingMenu {

struct Item {
    QString title;
    // The focused field's slot that the command calls: "undo", "copy", "selectAll"...
    const char* slot;
    QString shortcut;
};

// In menu order.
const std::vector<Item>& items();

// Adds the commands to a window.
void install(QWidget& window);

}  // namespace quibo::TextEditingMenu
