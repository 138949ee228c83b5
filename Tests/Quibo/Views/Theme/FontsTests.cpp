#include "Views/Theme/Fonts.hpp"

#include <QFontDatabase>

#include <gtest/gtest.h>

using namespace quibo;

// The build copies the fonts into its resources folder, and the program prefers those copies to
// the installed files, so an installed program draws with the fonts it shipped.
TEST(Fonts, LoadsEveryFaceFromTheResourcesFolderOnce) {
    const Theme::FontLoadReport& report = Theme::loadFonts();  // the second call: main made the first
    EXPECT_TRUE(report.missing.isEmpty()) << report.missing.join(", ").toStdString();
    ASSERT_EQ(report.loaded.size(), 5);
    for (const QString& path : report.loaded) EXPECT_TRUE(path.contains("/share/quibo/fonts/")) << path.toStdString();
    EXPECT_EQ(&Theme::loadFonts(), &report);

    const QStringList families = QFontDatabase::families();
    for (auto family : {Theme::interFamily, Theme::symbolFamily, Theme::monoFamily})
        EXPECT_TRUE(families.contains(QString::fromUtf8(family.data(), family.size()))) << family;
}
