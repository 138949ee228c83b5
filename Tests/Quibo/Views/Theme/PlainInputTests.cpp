#include "Views/Theme/PlainInput.hpp"

#include "Views/Theme/Theme.hpp"

#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quibo;
using namespace quibo::testing;

namespace {

// A plain field's ink in the caret's column, right of the text, drawn on a clear canvas.
class CaretProbe : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QRect caretAt() const { return cursorRect(); }
};

int caretInk(CaretProbe& field) {
    const QImage image = render(field);
    const QRect at = field.caretAt();
    int dark = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.center().x() - 1; x <= at.center().x() + 1; ++x)
            if (image.rect().contains(x, y) && greyOnWhite(image, x, y) < 100) ++dark;
    return dark;
}

}  // namespace

// The note's title is a plain field straight on the panel, which lays its white in behind the
// content once the content is drawn, as this clear canvas does: given its ground, its caret shows.
TEST(PlainInput, AFieldOnItsGroundShowsADarkBlinkingCaretOnAClearCanvas) {
    QWidget window;
    auto* field = new CaretProbe(&window);
    Theme::makePlainInput(field, Theme::title(), Theme::textMuted, Theme::background);
    field->setGeometry(0, 0, 300, 30);
    window.resize(300, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    field->setFocus();
    QTest::keyClicks(field, "Groceries ");
    QApplication::processEvents();
    EXPECT_TRUE(waitUntil([&] { return caretInk(*field) > 8; })) << "no caret shows";
    EXPECT_TRUE(waitUntil([&] { return caretInk(*field) == 0; })) << "the caret never blinked off";
}
