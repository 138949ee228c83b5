#include "Views/Theme/SectionHeader.hpp"

#include "Views/Theme/FieldLabel.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"

#include <QAccessible>
#include <QFontInfo>

#include <gtest/gtest.h>

using namespace quibo;

TEST(SectionHeader, IsOneHeadingLineUnlessItHasADetail) {
    SectionHeader plain("Models");
    plain.resize(plain.sizeHint());
    quibo::testing::render(plain);
    EXPECT_EQ(plain.detailLabel(), nullptr);
    EXPECT_EQ(plain.height(), plain.titleLabel()->sizeHint().height());  // no empty second line
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::Heading);
    EXPECT_EQ(plain.titleLabel()->font(), Theme::heading());

    SectionHeader detailed("Models", "Quibo runs them entirely on this computer, so requests never leave it.");
    detailed.resize(200, detailed.heightForWidth(200) > 0 ? detailed.heightForWidth(200) : detailed.sizeHint().height());
    quibo::testing::render(detailed);
    ASSERT_NE(detailed.detailLabel(), nullptr);
    EXPECT_TRUE(detailed.detailLabel()->wordWrap());
    EXPECT_EQ(detailed.detailLabel()->geometry().top() - detailed.titleLabel()->geometry().bottom() - 1, 2);
    // Texts are shown as they are, never read as markup.
    SectionHeader markup("<b>bold</b>");
    EXPECT_EQ(markup.titleLabel()->textFormat(), Qt::PlainText);
}

TEST(FieldLabel, IsAMutedMediumCaption) {
    FieldLabel label("Title");
    EXPECT_EQ(QFontInfo(label.font()).weight(), QFont::Medium);
    EXPECT_EQ(QFontInfo(label.font()).pixelSize(), 12);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::textMuted);
}
