#include "Views/Theme/LineLimitedText.hpp"

#include "Views/Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>

using namespace quibo;

namespace {

const QString ellipsis = QString(QChar(0x2026));

TEST(LineLimitedText, CutsAtTheLineLimitWithAnEllipsisAndKeepsLineBreaks) {
    LineLimitedText text(Theme::body(), Theme::text, 2);
    text.setText("first\nsecond\nthird");
    EXPECT_EQ(text.shownLines(400), (QStringList{"first", QString("second") + QChar(0x2026)}));
    text.setMaximumLines(4);
    EXPECT_EQ(text.shownLines(400), (QStringList{"first", "second", "third"}));

    text.setMaximumLines(2);
    text.setText(QString("word ").repeated(200));
    const QStringList lines = text.shownLines(200);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(text.heightForWidth(200), int(std::ceil(2 * QFontMetricsF(Theme::body()).lineSpacing())));
}

TEST(LineLimitedText, ALongTextStopsAtItsLastLineWithAnEllipsis) {
    const QFont font = Theme::caption();
    EXPECT_EQ(LineLimitedText::lines("Restyle the header", font, 400, 2), QStringList{"Restyle the header"});
    EXPECT_EQ(LineLimitedText::lines("one\ntwo\nthree\nfour", font, 400, 2), (QStringList{"one", "two" + ellipsis}));
    const QString longText = QString("word ").repeated(60).trimmed();
    const QStringList lines = LineLimitedText::lines(longText, font, 200, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), 200);
}

// The cut text is all a user sees of it: assistive technology always hears the whole text, and
// where the view asks for it the tooltip shows it too.
TEST(LineLimitedText, TheWholeTextIsTheAccessibleNameAndOptionallyTheTooltip) {
    const QString whole = QString("word ").repeated(100).trimmed();
    LineLimitedText row(Theme::body(), Theme::text, 1);
    row.setText(whole);
    EXPECT_EQ(row.accessibleName(), whole);
    EXPECT_TRUE(row.toolTip().isEmpty());

    LineLimitedText request(Theme::caption(), Theme::textSecondary, 2);
    request.setToolTipShowsText(true);
    request.setText(whole);
    EXPECT_EQ(request.accessibleName(), whole);
    EXPECT_EQ(request.toolTip(), whole);
    request.setText("Restyle the header");
    EXPECT_EQ(request.toolTip(), "Restyle the header");
}

}  // namespace
