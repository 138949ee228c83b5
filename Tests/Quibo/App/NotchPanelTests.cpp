#include "App/NotchPanel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>

namespace quibo {
namespace {

// Typed keys reach the panel's fields only while the panel is expanded.
TEST(NotchPanelTest, TypedKeysReachTheFieldsOnlyWhileTheWindowAcceptsThem) {
    NotchPanel panel;
    auto* field = new QLineEdit(&panel);
    (new QVBoxLayout(&panel))->addWidget(field);
    panel.show();
    panel.activateWindow();
    field->setFocus();
    auto type = [&](Qt::Key key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(panel.windowHandle(), &press);
        QApplication::sendEvent(panel.windowHandle(), &release);
    };

    ASSERT_FALSE(panel.acceptsKeyboard());
    type(Qt::Key_A, "a");
    EXPECT_EQ(field->text(), "");
    panel.setAcceptsKeyboard(true);
    type(Qt::Key_B, "b");
    EXPECT_EQ(field->text(), "b");
}

}  // namespace
}  // namespace quibo
