#include "Views/Settings/AnalysisSettings.hpp"

#include "Views/Settings/SettingsView.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Workspace/HelperProtocol.hpp"

#include "AppModelTesting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
        node = program("node", "v20.11.1");
        makeModel();
    }
    void TearDown() override {
        page.reset();
        AppModelTest::TearDown();
    }

    // A program of the test's own that prints `version` when asked for it.
    std::string program(const std::string& name, const std::string& version) {
        const auto path = folder / "bin" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\necho '" << version << "'\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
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

}  // namespace

TEST_F(AnalysisSettingsTest, AValidOverrideShowsTheNodePathAndTheHelperFolder) {
    Preferences::setNodePath(node);
    auto& settings = makePage();
    EXPECT_EQ(settings.status(), "Checking…");
    EXPECT_EQ(settings.nodePathField()->text().toStdString(), node);
    settleStatus();
    EXPECT_EQ(settings.status().toStdString(), "Node: " + node + " (v20.11.1, the path set above)\nHelper: " + helperFolder.string());
    EXPECT_EQ(settings.statusLabel()->text(), settings.status());
    EXPECT_TRUE(settings.statusLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

TEST_F(AnalysisSettingsTest, AppliedPathsAreStoredAsTypedAndCheckedAfterTheRestart) {
    auto& settings = makePage();
    settleStatus();

    applyTyped(node);
    const QString found =
        QString::fromStdString("Node: " + node + " (v20.11.1, the path set above)\nHelper: " + helperFolder.string());
    ASSERT_TRUE(waitUntil([&] { return settings.status() == found; })) << settings.status().toStdString();
    EXPECT_EQ(Preferences::nodePath(), node);

    // An empty field is stored as empty: the check then searches as if nothing was set.
    applyTyped("");
    ASSERT_TRUE(waitUntil([&] { return !settings.status().startsWith(QString::fromStdString("Node: " + node)); }));
    EXPECT_EQ(Preferences::value("nodePath"), nlohmann::json(""));
}

// The helper starts in its own folder, and Quibo may be started from another one next time: a
// relative path is stored, and shown, as the full path it names from where Quibo was started,
// which is where the check found it.
TEST_F(AnalysisSettingsTest, ARelativePathIsAppliedAsTheFullPathItNamesFromTheStartingFolder) {
    auto& settings = makePage();
    settleStatus();
    const auto started = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());

    applyTyped("nowhere/node");
    EXPECT_TRUE(waitUntil([&] {
        return settings.status().startsWith(QString::fromStdString("No program at \"" + (folder / "nowhere/node").string()));
    })) << settings.status().toStdString();
    EXPECT_EQ(Preferences::nodePath(), "");

    applyTyped("bin/node");
    const QString found =
        QString::fromStdString("Node: " + node + " (v20.11.1, the path set above)\nHelper: " + helperFolder.string());
    EXPECT_TRUE(waitUntil([&] { return settings.status() == found; })) << settings.status().toStdString();
    std::filesystem::current_path(started);
    EXPECT_EQ(Preferences::nodePath(), node);
    EXPECT_EQ(settings.nodePathField()->text().toStdString(), node);
    if (const char* renders = std::getenv("QUIBO_RENDER_DIR")) {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        quibo::testing::render(settings).save(QString(renders) + "/settings-workspace-relative.png");
    }
}

// A path that fails the check is not applied: the analysis keeps the runtime it had, and the
// status says why the typed one was refused.
TEST_F(AnalysisSettingsTest, APathThatFailsTheCheckIsNotApplied) {
    Preferences::setNodePath(node);
    auto& settings = makePage();
    settleStatus();
    const std::string old = program("old-node", "v18.19.0");
    struct Case {
        std::string path;
        std::string status;  // the start of the status
    };
    const Case cases[] = {
        {node + " ", "No program at \"" + node + " \" can be run."},  // a trailing space is a wrong path, not a trimmed one
        {"/bin/ls", "/bin/ls is not Node.js"},
        {old, old + " is Node.js v18.19.0, too old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        applyTyped(c.path);
        EXPECT_TRUE(waitUntil([&] { return settings.status().startsWith(QString::fromStdString(c.status)); }))
            << settings.status().toStdString();
        EXPECT_EQ(Preferences::nodePath(), node);
        EXPECT_EQ(settings.nodePathField()->text().toStdString(), c.path) << "the typed path is left to correct";
    }
}

// Any executable passes for Node.js until it is asked: the check asks it for its version and
// says what answered, in words for this page (no "set its path in Settings" in Settings).
TEST_F(AnalysisSettingsTest, TheCheckAsksTheProgramWhetherItIsNode20OrNewer) {
    const std::string old = program("old-node", "v18.19.0"), silent = program("silent", ""),
                      candidate = program("new-node", "v22.0.0-rc.1");
    struct Case {
        std::string path;
        std::string status;  // the whole status, or its start before "…"
    };
    const Case cases[] = {
        {"/bin/ls", "/bin/ls is not Node.js: asked for its version, it answered \"ls (GNU coreutils) …"},
        {old, old + " is Node.js v18.19.0, too old for the analysis helper, which needs 20 or newer."},
        {silent, silent + " is not Node.js: asked for its version, it gave no answer. Enter the path of Node.js 20 or newer."},
        {candidate, "Node: " + candidate + " (v22.0.0-rc.1, the path set above)\nHelper: " + helperFolder.string()},
        {"/nowhere/node", "No program at \"/nowhere/node\" can be run. Enter the full path of Node.js 20 or newer, or "
                          "leave the field blank to auto-detect."},
    };
    auto& settings = makePage();
    settleStatus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto cut = c.status.find("…");
        const auto shows = [&] {
            const std::string status = settings.status().toStdString();
            return cut == std::string::npos ? status == c.status : status.rfind(c.status.substr(0, cut), 0) == 0;
        };
        applyTyped(c.path);
        EXPECT_TRUE(waitUntil(shows)) << settings.status().toStdString();
        EXPECT_EQ(settings.status().indexOf("Settings"), -1);
        if (const char* folder = std::getenv("QUIBO_RENDER_DIR"); folder && c.path == "/bin/ls") {
            for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            quibo::testing::render(settings).save(QString(folder) + "/settings-workspace-not-node.png");
        }
    }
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

// The coverage text tells what the helper shipped with this program reads: every language its
// own table parses is named.
TEST(AnalysisSettingsText, TheCoverageNamesEveryLanguageTheHelperParses) {
    std::ifstream table(QUIBO_SOURCE_DIR "/Sources/LumenoHelper/dist/src/languages.js");
    const std::string source((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    const auto start = source.find("export const LANGUAGES = {");
    ASSERT_NE(start, std::string::npos);
    const std::string languages = source.substr(start, source.find("\n};", start) - start);
    const std::string coverage = AnalysisSettings::coverageText;
    int named = 0;
    std::istringstream lines(languages);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": {");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(" '"));
        name.erase(name.find_last_not_of(" '") + 1);
        if (name == "Prisma schema") name = "Prisma";
        ++named;
        EXPECT_NE(coverage.find(name), std::string::npos) << name;
    }
    EXPECT_GE(named, 15);
    EXPECT_EQ(coverage.find("Swift and Prisma use pattern-based"), std::string::npos);
}

// Without a path set, the runtime that ships with Quibo is the one used, whatever the system has.
TEST_F(AnalysisSettingsTest, WithoutAPathTheCheckNamesTheBundledRuntime) {
    auto& settings = makePage();
    settleStatus();
    EXPECT_EQ(settings.status().toStdString(), "Node: " QUIBO_BINARY_DIR "/share/quibo/Node/bin/node (" QUIBO_BUNDLED_NODE_VERSION
                                               ", bundled with Quibo)\nHelper: " + helperFolder.string());
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        quibo::testing::render(settings).save(QString(folder) + "/settings-workspace-bundled.png");
    }
}

TEST(AnalysisSettingsText, TheStatusSaysWhereTheRuntimeComesFromAndNamesTheHelperFolder) {
    using Source = AnalysisSettings::NodeSource;
    const std::string script = "/opt/quibo/share/quibo/LumenoHelper/dist/src/main.js";
    EXPECT_EQ(AnalysisSettings::foundText("/opt/quibo/share/quibo/Node/bin/node", "v22.24.0", Source::bundled, script),
              "Node: /opt/quibo/share/quibo/Node/bin/node (v22.24.0, bundled with Quibo)\nHelper: /opt/quibo/share/quibo/LumenoHelper");
    EXPECT_EQ(AnalysisSettings::foundText("/home/ada/node", "v20.11.1", Source::override, script),
              "Node: /home/ada/node (v20.11.1, the path set above)\nHelper: /opt/quibo/share/quibo/LumenoHelper");
    EXPECT_EQ(AnalysisSettings::foundText("/usr/bin/node", "v20.20.2", Source::system, script),
              "Node: /usr/bin/node (v20.20.2, found on this system)\nHelper: /opt/quibo/share/quibo/LumenoHelper");
}
