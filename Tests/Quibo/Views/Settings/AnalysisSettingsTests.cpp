#include "Views/Settings/AnalysisSettings.hpp"

#include "Views/Settings/SettingsView.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Workspace/HelperProtocol.hpp"

#include "AppModelTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace quibo;
using quibo::testing::waitUntil;

namespace {

class AnalysisSettingsTest : public quibo::testing::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // A helper folder of the test's own, and an executable standing in for Node.js.
        helperFolder = folder / "helper";
        std::filesystem::create_directories(helperFolder / "dist/src");
        std::ofstream(helperFolder / "dist/src/main.js") << "// the helper\n";
        ::setenv("LUMENO_HELPER_DIR", helperFolder.c_str(), 1);
        node = (folder / "bin/node").string();
        std::filesystem::create_directories(folder / "bin");
        std::ofstream(node) << "#!/bin/sh\n";
        std::filesystem::permissions(node, std::filesystem::perms::owner_all);
        makeModel();
    }
    void TearDown() override {
        page.reset();
        AppModelTest::TearDown();
    }

    AnalysisSettings& makePage() {
        page = std::make_unique<AnalysisSettings>(*model);
        page->show();
        return *page;
    }
    // Waits for the check that runs when the page is shown, or for the one an Apply started.
    void settleStatus() {
        ASSERT_TRUE(waitUntil([&] { return page->status() != "Checking…"; }));
    }
    void applyTyped(const std::string& path) {
        page->nodePathField()->setText(QString::fromStdString(path));
        quibo::testing::click(page->applyButton());
    }

    std::filesystem::path helperFolder;
    std::string node;
    std::unique_ptr<AnalysisSettings> page;
};

const std::string nodeNotFound = lumeno::HelperError::nodeNotFound().what();

}  // namespace

TEST_F(AnalysisSettingsTest, AValidOverrideShowsTheNodePathAndTheHelperFolder) {
    Preferences::setNodePath(node);
    auto& settings = makePage();
    EXPECT_EQ(settings.status(), "Checking…");
    EXPECT_EQ(settings.nodePathField()->text().toStdString(), node);
    settleStatus();
    EXPECT_EQ(settings.status().toStdString(), "Node: " + node + "\nHelper: " + helperFolder.string());
    EXPECT_EQ(settings.statusLabel()->text(), settings.status());
    EXPECT_TRUE(settings.statusLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

TEST_F(AnalysisSettingsTest, AppliedPathsAreStoredAsTypedAndCheckedAfterTheRestart) {
    auto& settings = makePage();
    settleStatus();

    applyTyped(node + " ");  // a trailing space is a wrong path, not a trimmed one
    ASSERT_TRUE(waitUntil([&] { return settings.status().toStdString() == nodeNotFound; }));
    EXPECT_EQ(Preferences::nodePath(), node + " ");
    EXPECT_EQ(nodeNotFound,
              "Node.js 20 or newer is required for code analysis. Install it, or set its path in Settings.");

    applyTyped(node);
    ASSERT_TRUE(waitUntil([&] { return settings.status().startsWith("Node: "); }));
    EXPECT_EQ(settings.status().toStdString(), "Node: " + node + "\nHelper: " + helperFolder.string());

    // An empty field is stored as empty: the check then searches as if nothing was set.
    applyTyped("");
    ASSERT_TRUE(waitUntil([&] { return !settings.status().startsWith(QString::fromStdString("Node: " + node)); }));
    EXPECT_EQ(Preferences::value("nodePath"), nlohmann::json(""));
}

TEST_F(AnalysisSettingsTest, OnlyTheNewestOfOverlappingChecksWritesTheStatus) {
    Preferences::setNodePath("/nowhere/node");
    auto& settings = makePage();  // its first check answers for the wrong path
    std::vector<QString> shown;
    QObject::connect(&settings, &AnalysisSettings::statusChanged, [&] { shown.push_back(settings.status()); });
    applyTyped(node);  // while that check may still run
    ASSERT_TRUE(waitUntil([&] { return settings.status().startsWith("Node: "); }));
    // The restart and the stale check have both finished by now; nothing wrote after the newest.
    quibo::testing::settle();
    EXPECT_EQ(shown, std::vector<QString>{settings.status()});

    shown.clear();
    Preferences::setNodePath("/nowhere/node");
    settings.check();
    Preferences::setNodePath(node);
    settings.check();
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    quibo::testing::settle();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(settings.status().startsWith("Node: "));
}

TEST_F(AnalysisSettingsTest, LeavingTheTabDropsAnUnappliedEdit) {
    Preferences::setNodePath(node);
    SettingsView view(*model, [] {});
    view.setTab(SettingsView::Tab::workspace);
    auto* first = qobject_cast<AnalysisSettings*>(view.page());
    first->nodePathField()->setText("/typed/but/not/applied");
    view.setTab(SettingsView::Tab::voice);
    view.setTab(SettingsView::Tab::workspace);
    auto* again = qobject_cast<AnalysisSettings*>(view.page());
    EXPECT_EQ(again->nodePathField()->text().toStdString(), node);
    EXPECT_EQ(again->status(), "Checking…");
    EXPECT_EQ(Preferences::nodePath(), node);
}

TEST(AnalysisSettingsText, TheHelperFolderIsThreeLevelsAboveTheScript) {
    EXPECT_EQ(AnalysisSettings::foundText("/usr/bin/node", "/opt/quibo/share/quibo/LumenoHelper/dist/src/main.js"),
              "Node: /usr/bin/node\nHelper: /opt/quibo/share/quibo/LumenoHelper");
}
