#include "Views/Notch/BannerView.hpp"

#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

using namespace quibo;
using Kind = AppModel::Banner::Kind;

TEST(BannerViewTest, EachKindHasItsIconAndColour) {
    struct Case {
        Kind kind;
        const char* symbol;
        QColor color;
    };
    const Case cases[] = {
        {Kind::info, "info.circle", Theme::textSecondary},
        {Kind::warning, "exclamationmark.triangle", Theme::text},
        {Kind::error, "exclamationmark.circle", Theme::text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(BannerView::symbolOf(c.kind), c.symbol);
        EXPECT_EQ(BannerView::iconColorOf(c.kind), c.color);
        EXPECT_FALSE(Theme::symbol(c.symbol).isEmpty());
    }
}

// A message built from a file name or an error is shown as it is, never read as markup, and
// can be selected and copied.
TEST(BannerViewTest, TheMessageIsShownVerbatimAndSelectable) {
    const std::string text = "Could not open <b>notes</b> &amp; <a href=\"x\">link</a>";
    BannerView banner({text, Kind::error}, [] {});
    EXPECT_EQ(banner.message()->text().toStdString(), text);
    EXPECT_EQ(banner.message()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(banner.message()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(BannerViewTest, DismissCallsBack) {
    int dismissed = 0;
    BannerView banner({"Saved.", Kind::info}, [&] { ++dismissed; });
    EXPECT_EQ(banner.dismissButton()->help(), "Dismiss");
    EXPECT_EQ(banner.dismissButton()->symbol(), "xmark");
    EXPECT_FALSE(banner.dismissButton()->isActive());
    quibo::testing::click(banner.dismissButton());
    EXPECT_EQ(dismissed, 1);
}

TEST(BannerViewTest, ALongMessageWrapsAndTheIconAndButtonStayAtTheTop) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    BannerView shortBanner({"Saved.", Kind::info}, [] {});
    BannerView longBanner({words, Kind::warning}, [] {});
    const int shortHeight = shortBanner.heightForWidth(640);
    const int longHeight = longBanner.heightForWidth(640);
    EXPECT_GT(longHeight, 2 * shortHeight);

    longBanner.resize(640, longHeight);
    const QImage image = quibo::testing::render(longBanner);
    // Grey 247 behind everything, a hairline along the bottom.
    EXPECT_EQ(quibo::testing::greyOnWhite(image, 320, 2), 247);
    EXPECT_EQ(quibo::testing::greyOnWhite(image, 320, longHeight - 1), 229);
    // The dismiss button's slot is at the top right, padded 16 and 8.
    const QRect slot = longBanner.dismissButton()->parentWidget()->geometry();
    EXPECT_EQ(slot.size(), QSize(22, 22));
    EXPECT_EQ(slot.right(), 640 - 16 - 1);
    EXPECT_EQ(slot.top(), 8);
    // The icon's ink is at the top left, in the row's first line.
    const QRect icon = quibo::testing::inkBounds(image, 200, QRect(0, 0, 40, longHeight));
    EXPECT_GE(icon.left(), 16);
    EXPECT_LT(icon.bottom(), 8 + 20);
}
