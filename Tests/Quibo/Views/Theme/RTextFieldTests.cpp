#include "Views/Theme/RTextField.hpp"

#include "Views/Theme/FocusState.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::greyOnWhite;

namespace {

// Two fields in a shown, active window, so that focus moves as it does on a desktop.
class RTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Theme::setReduceMotionOverride(true);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first = new RTextField("Name"));
        layout->addWidget(second = new RTextField("Path"));
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(quibo::testing::waitUntil([&] { return window.isActiveWindow(); }));
    }
    void TearDown() override { Theme::setReduceMotionOverride(std::nullopt); }

    int outline(RTextField* field) { return greyOnWhite(quibo::testing::render(*field), 0, field->height() / 2); }

    QWidget window;
    RTextField* first = nullptr;
    RTextField* second = nullptr;
};

}  // namespace

TEST_F(RTextFieldTest, IsAPaddedInputGreyFieldAtLeast30High) {
    const QImage image = quibo::testing::render(*second);  // the first took the window's focus
    EXPECT_GE(first->height(), 30);
    EXPECT_EQ(greyOnWhite(image, 4, second->height() / 2), 247);
    EXPECT_EQ(outline(second), 229);
    EXPECT_EQ(first->lineEdit()->geometry().left(), 10);
    EXPECT_EQ(first->width() - first->lineEdit()->geometry().right() - 1, 10);
    EXPECT_EQ(first->lineEdit()->accessibleName(), "Name");
    EXPECT_EQ(first->lineEdit()->placeholderText(), "Name");
}

TEST_F(RTextFieldTest, OwnFocusDarkensTheOutline) {
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return first->focused(); }));
    EXPECT_EQ(outline(first), 112);
    second->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return !first->focused(); }));
    EXPECT_EQ(outline(first), 229);
}

TEST_F(RTextFieldTest, SharedFocusMovesFocusAndKeepsThePlainOutline) {
    FocusState focus;
    first->setFocusBinding(&focus, "name");
    second->setFocusBinding(&focus, "path");
    focus.setValue("path");
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return second->lineEdit()->hasFocus(); }));
    EXPECT_FALSE(second->focused());
    EXPECT_EQ(outline(second), 229);
    // Focusing a field by the keyboard writes its name.
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return focus.value() == QString("name"); }));
    EXPECT_TRUE(first->lineEdit()->hasFocus());
    // Focus leaving every field of the state clears it.
    first->lineEdit()->clearFocus();
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return !focus.value().has_value(); }));
}

TEST_F(RTextFieldTest, AnEmptyFocusNameMeansTheFieldsOwnFocus) {
    FocusState focus;
    first->setFocusBinding(&focus, "");
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return first->focused(); }));
    EXPECT_EQ(outline(first), 112);
    EXPECT_FALSE(focus.value().has_value());
}

TEST_F(RTextFieldTest, ReturnSubmitsAndSecureAndMonoChangeTheField) {
    int submitted = 0;
    QObject::connect(first, &RTextField::submitted, [&] { ++submitted; });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(first->lineEdit(), &enter);
    EXPECT_EQ(submitted, 1);

    first->setSecure(true);
    EXPECT_EQ(first->lineEdit()->echoMode(), QLineEdit::Password);
    first->setMono(true);
    EXPECT_TRUE(QFontInfo(first->lineEdit()->font()).fixedPitch());
}
