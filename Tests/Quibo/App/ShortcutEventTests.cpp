#include "App/ShortcutEvent.hpp"

#include <gtest/gtest.h>

#include <QKeyEvent>

using namespace quibo;

namespace {

TEST(ShortcutEventTest, KeyPressesMakeChordsWithCtrlAltOrSuper) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Shortcut> shortcut;
    };
    const Case cases[] = {
        {"Ctrl+Alt+Space", Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, Shortcut::defaultToggle()},
        {"Ctrl+Alt+D", Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, Shortcut::defaultPushToTalk()},
        {"Shift+Super+K", Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier, Shortcut{40, 0x300}},
        {"Alt+Escape", Qt::Key_Escape, Qt::AltModifier, Shortcut{53, 0x800}},
        {"all four", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
         Shortcut{40, 0x1B00}},
        {"Ctrl+Shift+1 reported as !", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, Shortcut{18, 0x1200}},
        {"Ctrl+Shift+Tab reported as Backtab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         Shortcut{48, 0x1200}},
        {"a layout group switch is dropped", Qt::Key_F1, Qt::ControlModifier | Qt::GroupSwitchModifier,
         Shortcut{122, 0x1000}},
        {"Shift alone", Qt::Key_K, Qt::ShiftModifier, std::nullopt},
        {"no modifier", Qt::Key_F5, Qt::NoModifier, std::nullopt},
        {"a key outside the table", Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
        {"a modifier key alone", Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {"a numeric-pad key", Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcutFromKeyEvent(QKeyEvent(QEvent::KeyPress, c.key, c.modifiers)), c.shortcut);
    }
}

TEST(ShortcutEventTest, KeyReleaseMakesNoChord) {
    EXPECT_EQ(shortcutFromKeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier)),
              std::nullopt);
}

}  // namespace
