#include "Views/Theme/ReduceMotion.hpp"

#include "ScopedEnvironment.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace quibo;

// The environment is read once, at the first question, so this file holds the only test that
// sets it.
TEST(ReduceMotion, EnvironmentSwitchTurnsItOnAndATestOverrideWins) {
    setenv("QUIBO_REDUCE_MOTION", "1", 1);
    EXPECT_TRUE(Theme::reduceMotion());
    Theme::setReduceMotionOverride(false);
    EXPECT_FALSE(Theme::reduceMotion());
    Theme::setReduceMotionOverride(std::nullopt);
    EXPECT_TRUE(Theme::reduceMotion());
    // The desktop's answer never overrides the switch, and asking never blocks.
    Theme::readDesktopReduceMotion();
    EXPECT_TRUE(Theme::reduceMotion());
    unsetenv("QUIBO_REDUCE_MOTION");
}

// Reading the desktop's setting runs the real gsettings, whose dconf writes below
// $XDG_RUNTIME_DIR even to read: a relative one named a folder below wherever Quibo was started.
TEST(ReduceMotion, TheDesktopsSettingIsReadWithoutWritingBelowTheCurrentFolder) {
    TemporaryFolder folder;
    const auto started = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const auto home = (folder / "home").string(), cache = (folder / "cache").string(),
               config = (folder / "config").string();
    {
        quibo::testing::ScopedEnvironment environment(
            {{"HOME", home.c_str()}, {"XDG_CACHE_HOME", cache.c_str()}, {"XDG_CONFIG_HOME", config.c_str()},
             {"XDG_RUNTIME_DIR", "relrun"}});
        const auto before = QCoreApplication::instance()->findChildren<QProcess*>();
        Theme::readDesktopReduceMotion();
        auto asked = QCoreApplication::instance()->findChildren<QProcess*>();
        for (auto* earlier : before) asked.removeAll(earlier);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.front()->waitForFinished(30000));
        EXPECT_EQ(asked.front()->exitCode(), 0) << "gsettings could not read the setting";
    }
    std::filesystem::current_path(started);
    EXPECT_FALSE(std::filesystem::exists(folder / "relrun"));
}
