#include "Views/Theme/SearchField.hpp"

#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

using namespace quibo;
using quibo::testing::greyOnWhite;

TEST(SearchField, ClearButtonShowsWithTheFirstCharacterAndEmptiesTheText) {
    SearchField field("Search prompts");
    field.resize(220, field.sizeHint().height());
    field.show();
    QStringList texts;
    QObject::connect(&field, &SearchField::textChanged, [&](const QString& text) { texts << text; });

    EXPECT_FALSE(field.clearButton()->isVisible());
    field.lineEdit()->insert("l");
    EXPECT_TRUE(field.clearButton()->isVisible());
    EXPECT_EQ(field.clearButton()->toolTip(), "Clear search");
    EXPECT_EQ(field.clearButton()->accessibleName(), "Clear search");

    quibo::testing::click(field.clearButton());
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(field.clearButton()->isVisible());
    EXPECT_EQ(texts, (QStringList{"l", ""}));
}

TEST(SearchField, IsARoundedInputGreyBoxWhoseOutlineIgnoresFocus) {
    QWidget window;
    auto* field = new SearchField("Search", &window);
    field->resize(220, 30);
    window.show();
    QApplication::setActiveWindow(&window);
    const QImage rest = quibo::testing::render(*field);
    EXPECT_GE(field->sizeHint().height(), 30);
    EXPECT_EQ(greyOnWhite(rest, 0, 15), 229);
    EXPECT_EQ(greyOnWhite(rest, 4, 15), 247);
    EXPECT_EQ(quibo::testing::alphaAt(rest, 0, 0), 0);  // rounded corner
    // The magnifying glass sits 10 in, in the muted grey.
    const QRect glass = quibo::testing::inkBounds(rest, 200, QRect(0, 0, 30, 30));
    EXPECT_GE(glass.left(), 10);
    field->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(greyOnWhite(quibo::testing::render(*field), 0, 15), 229);
}
