// The shell where no X display exists: the offscreen platform, as a Wayland session without
// XWayland would be.

#include "App/AppDelegate.hpp"

#include "TemporaryFolder.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quibo {
namespace {

TEST(ShellWithoutADisplay, TheBannerSaysThereIsNoDisplayForTheShortcutsNotThatAnotherAppHasThem) {
    TemporaryFolder folder;
    ::setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1);
    Preferences::setFilePath(folder / "preferences.json");
    {
        AppDelegate shell;
        shell.setTerminate([](int) {});
        ASSERT_TRUE(shell.launch());
        ASSERT_TRUE(shell.model()->banner());
        // One banner at a time: the dictation shortcut's replaces the other's.
        EXPECT_EQ(shell.model()->banner()->text,
                  "The dictation shortcut Ctrl+Alt+D cannot work: there is no X display to take global shortcuts from.");
        EXPECT_EQ(shell.model()->banner()->kind, AppModel::Banner::Kind::warning);
        shell.quit();
    }
    Preferences::setFilePath(std::nullopt);
    ::unsetenv("LUMENO_SUPPORT_DIR");
}

}  // namespace
}  // namespace quibo
