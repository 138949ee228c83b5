#include "App/TextEditingMenu.hpp"

#include "EventLoopWaiting.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace quibo {
namespace {


TEST(TextEditingMenuTest, CommandsActOnTheFocusedField) {
    QStringList titles, shortcuts;
    for (const auto& item : TextEditingMenu::items()) {
        titles << item.title;
        shortcuts << item.shortcut;
    }
    EXPECT_EQ(titles, (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"}));

    QWidget window;
    auto* field = new QLineEdit("Add rate limiting", &window);
    (new QVBoxLayout(&window))->addWidget(field);
    TextEditingMenu::install(window);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::focusWidget() == field; }));
    auto command = [&](const QString& title) {
        for (auto* action : window.actions())
            if (action->text() == title) action->trigger();
    };

    command("Select All");
    EXPECT_EQ(field->selectedText(), "Add rate limiting");
    command("Cut");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "Add rate limiting");
    command("Undo");
    EXPECT_EQ(field->text(), "Add rate limiting");
    field->clear();
    command("Paste");
    EXPECT_EQ(field->text(), "Add rate limiting");
}

}  // namespace
}  // namespace quibo
