#include "App/Snapshots.hpp"

#include "AppModelTesting.hpp"
#include "RenderTesting.hpp"
#include "Views/Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quibo {
namespace {

namespace fs = std::filesystem;
using quibo::testing::alphaAt;

class SnapshotsTest : public quibo::testing::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The run's scratch folders land here, where the test can count them.
        fs::create_directories(scratch());
        previousTemp_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
        ::setenv("TMPDIR", scratch().c_str(), 1);
        fs::create_directories(preferencesFile().parent_path());
        std::ofstream(preferencesFile()) << userPreferences;
    }
    void TearDown() override {
        if (previousTemp_) ::setenv("TMPDIR", previousTemp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        AppModelTest::TearDown();
    }

    fs::path scratch() const { return folder / "tmp"; }
    bool scratchIsEmpty() const { return fs::is_empty(scratch()); }

    // Runs the snapshots and returns what they printed.
    std::string snap(const fs::path& into, bool expectSuccess) {
        ::testing::internal::CaptureStdout();
        const bool written = Snapshots::run(into);
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(written, expectSuccess) << printed;
        return printed;
    }

    std::string userPreferencesNow() const {
        std::ifstream in(preferencesFile());
        std::stringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

    // Pictures written for a person to look at when QUIBO_RENDER_DIR names a folder.
    static void keep(const fs::path& picture) {
        if (const char* folder = std::getenv("QUIBO_RENDER_DIR"))
            fs::copy_file(picture, fs::path(folder) / ("snapshot-" + picture.filename().string()),
                          fs::copy_options::overwrite_existing);
    }

    static constexpr const char* userPreferences = R"({"promptMode": "Basic", "iterationLimit": 5})";

private:
    std::optional<std::string> previousTemp_;
};

TEST_F(SnapshotsTest, FixedSizesAreThePanelsOwnForTheSnapshotNotch) {
    AppModel& model = makeModel();
    EXPECT_EQ(PanelController::compactSize(model, Snapshots::geometry), Snapshots::collapsedSize);
    model.setRoute(AppModel::Route::result);
    EXPECT_EQ(PanelController::panelSize(model, Snapshots::geometry), Snapshots::expandedSize);
}

QImage picture(const fs::path& file) { return QImage(QString::fromStdString(file.string())); }

TEST_F(SnapshotsTest, WritesFourPicturesIntoANewFolderAndLeavesNothingBehind) {
    const fs::path into = folder / "out" / "nested";
    EXPECT_EQ(snap(into, true), "Snapshots written to " + into.string() + "\n");
    for (const char* name : {"collapsed.png", "compose.png", "result.png", "custom.png"}) keep(into / name);

    const QImage collapsed = picture(into / "collapsed.png");
    ASSERT_EQ(collapsed.size(), QSize(552, 64));
    EXPECT_EQ(collapsed.pixelColor(276, 60), Theme::notch);
    EXPECT_EQ(alphaAt(collapsed, 0, 0), 255) << "the pill joins the screen's top edge";
    EXPECT_EQ(alphaAt(collapsed, 0, 63), 0) << "its bottom corners are round";
    EXPECT_EQ(alphaAt(collapsed, 551, 63), 0);

    const QImage compose = picture(into / "compose.png");
    const QImage result = picture(into / "result.png");
    const QImage custom = picture(into / "custom.png");
    for (const QImage* panel : {&compose, &result, &custom}) {
        ASSERT_EQ(panel->size(), QSize(1280, 1104));
        EXPECT_EQ(panel->pixelColor(640, 20), Theme::background) << "the housing's band is the panel's white";
        EXPECT_EQ(alphaAt(*panel, 0, 0), 255) << "square top corners";
    }
    // The composer with text is 380 points high under the 32-point housing; the rest is clear.
    EXPECT_EQ(compose.pixelColor(640, 818), Theme::background);
    EXPECT_EQ(alphaAt(compose, 640, 1050), 0);
    EXPECT_EQ(custom.pixelColor(640, 818), Theme::background);
    // The result fills the whole height, its corners rounded off below, its Copy button primary.
    EXPECT_EQ(result.pixelColor(640, 1098), Theme::background);
    EXPECT_LT(alphaAt(result, 0, 1103), 64) << "only the faint shadow shows past the round corner";
    EXPECT_EQ(result.pixelColor(45, 1055), Theme::primaryFill);
    // The request block shows the label and two lines of the request, as the live panel does:
    // bands of ink between the header's hairline and the request block's.
    {
        std::vector<int> hairlines;  // the first row of each
        for (int y = 1; y < 600; ++y)
            if (result.pixelColor(10, y) == Theme::border && result.pixelColor(10, y - 1) != Theme::border)
                hairlines.push_back(y);
        ASSERT_GE(hairlines.size(), 2u);
        int bands = 0;
        bool inInk = false;
        for (int y = hairlines[0] + 2; y < hairlines[1]; ++y) {
            bool ink = false;
            for (int x = 30; x < 760 && !ink; ++x) ink = quibo::testing::greyOnWhite(result, x, y) < 200;
            if (ink && !inInk) ++bands;
            inInk = ink;
        }
        EXPECT_EQ(bands, 3) << "\"Your request\" and two lines of it";
    }
    // The mode control shows the stored mode (Basic), then Custom: the selected card is white
    // on the input-grey track.
    const QPoint basic(222, 712), customSegment(490, 712);
    EXPECT_EQ(compose.pixelColor(basic), Theme::background);
    EXPECT_EQ(compose.pixelColor(customSegment), Theme::input);
    EXPECT_EQ(custom.pixelColor(basic), Theme::input);
    EXPECT_EQ(custom.pixelColor(customSegment), Theme::background);

    EXPECT_EQ(userPreferencesNow(), userPreferences) << "the user's preferences are never written";
    EXPECT_EQ(Preferences::filePath(), preferencesFile());
    EXPECT_TRUE(scratchIsEmpty()) << "the throw-away database folder is removed";

    // A second run into the same folder replaces what is there.
    std::ofstream(into / "compose.png", std::ios::trunc) << "stale";
    EXPECT_EQ(snap(into, true), "Snapshots written to " + into.string() + "\n");
    EXPECT_EQ(picture(into / "compose.png").size(), QSize(1280, 1104));
    EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(SnapshotsTest, AFailureStopsTheRunWithOneLineAndKeepsThePicturesBeforeIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& into)> breakIt;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"the folder is a file",
         [](const fs::path& into) {
             fs::create_directories(into.parent_path());
             std::ofstream(into) << "not a folder";
         },
         {}},
        {"no temporary folder for the database",
         [this](const fs::path&) { ::setenv("TMPDIR", (folder / "missing" / "tmp").c_str(), 1); },
         {}},
        {"result.png cannot be written",
         [](const fs::path& into) { fs::create_directories(into / "result.png" / "taken"); },
         {"collapsed.png", "compose.png"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path into = folder / ("failing" + std::to_string(++run)) / "pictures";
        c.breakIt(into);

        const std::string printed = snap(into, false);
        EXPECT_EQ(printed.rfind("Snapshot failed: ", 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        std::vector<std::string> written;
        for (const char* name : {"collapsed.png", "compose.png", "custom.png"})
            if (fs::is_regular_file(into / name)) written.push_back(name);
        EXPECT_EQ(written, c.written);

        ::setenv("TMPDIR", scratch().c_str(), 1);
        EXPECT_TRUE(scratchIsEmpty());
        EXPECT_EQ(userPreferencesNow(), userPreferences);
        EXPECT_EQ(Preferences::filePath(), preferencesFile());
    }
}

// The switch as a user types it: the program prints the one line and says how it went in its
// exit status, with no display at all, and touches nothing of the user's.
TEST_F(SnapshotsTest, TheProgramsSwitchPrintsOneLineAndExitsWithItsOutcome) {
    const QString quibo = QUIBO_BINARY_DIR "/bin/quibo";
    if (!fs::exists(quibo.toStdString())) GTEST_SKIP() << "the program is not built";
    const fs::path home = folder / "home";
    fs::create_directories(home);
    // Qt's own run-time folder, which it would otherwise make in the temporary folder.
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    auto run = [&](const fs::path& into) {
        QProcess program;
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "LUMENO_SUPPORT_DIR"})
            environment.remove(name);
        environment.insert("HOME", QString::fromStdString(home.string()));
        environment.insert("TMPDIR", QString::fromStdString(scratch().string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        program.setProcessEnvironment(environment);
        program.start(quibo, {"--snapshot", QString::fromStdString(into.string())});
        EXPECT_TRUE(program.waitForFinished(60000));
        return std::pair(program.exitCode(), program.readAllStandardOutput().toStdString());
    };

    const fs::path into = folder / "pictures";
    EXPECT_EQ(run(into), std::pair(0, "Snapshots written to " + into.string() + "\n"));
    for (const char* name : {"collapsed.png", "compose.png", "result.png", "custom.png"})
        EXPECT_TRUE(fs::is_regular_file(into / name)) << name;

    const auto [status, printed] = run(into / "collapsed.png");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed.rfind("Snapshot failed: ", 0), 0u) << printed;

    EXPECT_FALSE(fs::exists(home / ".config")) << "no preferences of the user's are written";
    EXPECT_FALSE(fs::exists(home / ".local")) << "no support folder is made";
    EXPECT_TRUE(scratchIsEmpty());
}

}  // namespace
}  // namespace quibo
