#include "Views/Theme/REditor.hpp"

#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using namespace quibo;

namespace {

QRect ink(REditor& editor) {
    editor.resize(240, 90);
    return quibo::testing::inkBounds(quibo::testing::render(editor), 200);
}

}  // namespace

TEST(REditor, ShowsThePlaceholderOnlyWhileTheTextIsExactlyEmpty) {
    REditor editor("Describe the change", Theme::editor(), 12);
    const QRect placeholder = ink(editor);
    ASSERT_FALSE(placeholder.isEmpty());
    // In the secondary grey, inset + 5 from the left and inset from the top.
    const QImage image = quibo::testing::render(editor);
    int darkest = 255;
    for (int y = placeholder.top(); y <= placeholder.bottom(); ++y)
        for (int x = placeholder.left(); x <= placeholder.right(); ++x)
            darkest = std::min(darkest, quibo::testing::greyOnWhite(image, x, y));
    EXPECT_NEAR(darkest, 102, 4);
    EXPECT_NEAR(placeholder.left(), 12 + 5, 2);
    EXPECT_NEAR(placeholder.top(), 12, 5);

    editor.setText(" ");
    EXPECT_TRUE(ink(editor).isEmpty());
    editor.setText("H");
    EXPECT_NEAR(ink(editor).left(), placeholder.left(), 2);  // the text starts where the placeholder did
    editor.setText("");
    EXPECT_EQ(ink(editor), placeholder);
}

TEST(REditor, LinesKeepThreePointsBetweenThemAndTheEditorDrawsNoChrome) {
    REditor editor("", Theme::prompt(), 8);
    editor.setText("one\ntwo\nthree");
    for (QTextBlock block = editor.textEdit()->document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
        EXPECT_EQ(block.blockFormat().lineHeight(), Theme::lineSpacing);
    }
    editor.resize(200, 100);
    EXPECT_EQ(quibo::testing::alphaAt(quibo::testing::render(editor), 2, 2), 0);  // no fill of its own
    EXPECT_FALSE(editor.textEdit()->document()->isUndoAvailable());  // formatting is no edit
}

TEST(REditor, ReportsFocus) {
    QWidget window;
    auto* editor = new REditor("Note", Theme::body(), 8, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return window.isActiveWindow(); }));
    editor->setFocused(false);  // the window gave its first field the focus
    QApplication::processEvents();
    std::vector<bool> changes;
    QObject::connect(editor, &REditor::focusChanged, [&](bool focused) { changes.push_back(focused); });
    editor->setFocused(true);
    QApplication::processEvents();
    editor->setFocused(false);
    QApplication::processEvents();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

namespace {

// Dark pixels of the caret's column: where the text cursor stands, over the line's height.
int caretInk(REditor& editor) {
    const QImage image = quibo::testing::render(editor);
    const QRect at = editor.textEdit()->cursorRect().translated(editor.textEdit()->viewport()->mapTo(&editor, QPoint()));
    int dark = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.left() + 1; ++x)
            if (image.rect().contains(x, y) && quibo::testing::greyOnWhite(image, x, y) < 100) ++dark;
    return dark;
}

}  // namespace

// The panel draws its content on a clear canvas and lays its white in behind afterwards, as this
// test's render does: a caret that inverts what is under it would come out white there.
TEST(REditor, DrawsABlinkingCaretInTheTextColourWhileFocused) {
    QWidget window;
    auto* editor = new REditor("Note", Theme::body(), 8, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 130);
    editor->setGeometry(0, 0, 300, 120);
    window.resize(300, 160);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return window.isActiveWindow(); }));
    editor->setFocused(true);
    QTest::keyClicks(editor->textEdit(), "Hello ");  // the caret stands clear of the letters
    QApplication::processEvents();

    // Typing shows it at once, black, after the last letter; then it blinks off and on again.
    EXPECT_GT(caretInk(*editor), 8);
    EXPECT_FALSE(editor->caret().isEmpty());
    EXPECT_TRUE(quibo::testing::waitUntil([&] { return caretInk(*editor) == 0; })) << "the caret never blinked off";
    EXPECT_TRUE(editor->caret().isEmpty());
    EXPECT_TRUE(quibo::testing::waitUntil([&] { return caretInk(*editor) > 8; })) << "the caret never came back";

    // No caret in an editor without the focus.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(caretInk(*editor), 0);
    EXPECT_TRUE(editor->caret().isEmpty());
}
