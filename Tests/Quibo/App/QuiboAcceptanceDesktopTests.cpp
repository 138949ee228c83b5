// The built program, run as a new user would run it: a home folder of its own with nothing in
// it, on the test's own desktop, driven only by keys, clicks and the clipboard. Each step's
// screen is kept under build/acceptance/<test>/ for a person to look at.

#include "DesktopTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "TemporaryFolder.hpp"
#include "TestModel.hpp"
#include "Views/Theme/Theme.hpp"
#include "WestonSession.hpp"
#include "WorkspaceStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quibo {
namespace {

namespace fs = std::filesystem;
using testing::xdotool;

// Where the panel sits on the test's 1280 × 800 screen, which has no camera housing: the pill
// (170 × 30) and the panel (640 wide) hang centred 6 pixels below the top edge.
constexpr int centreX = 640;
constexpr int panelLeft = 320;
constexpr int panelTop = 6;
const QPoint workspaceMenu{487, panelTop + 22};
const QPoint addWorkspaceItem{479, panelTop + 54};
const QPoint historyButton{824, panelTop + 22};
const QPoint settingsButton{932, panelTop + 22};
// The workspace label's left part, whatever the name: it starts right of the logo and divider.
const QPoint workspaceLabel{432, panelTop + 22};
// Empty header between the workspace label and the page buttons.
const QPoint headerGap{panelLeft + 300, panelTop + 22};
const QPoint editor{centreX, panelTop + 124};

const std::string request =
    "Add a limit query parameter to the GET /products route in src/server.js that caps how many products it "
    "returns, and add a test for it";

// The plans the program stored, newest first, read from its database without touching it.
std::vector<nlohmann::json> storedPlans(const fs::path& database) {
    std::vector<nlohmann::json> plans;
    if (!fs::exists(database)) return plans;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT json FROM promptPlans ORDER BY createdAt DESC", -1, &statement, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, 0));
                plans.push_back(nlohmann::json::parse(text, text + sqlite3_column_bytes(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return plans;
}

// How many rows a table of the program's database holds, read without touching it.
int rowCount(const fs::path& database, const std::string& table) {
    int count = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// What /proc says of a process: its parent, its state letter and its command line.
struct ProcessInfo {
    int parent = 0;
    char state = '?';
    std::string commandLine;
};

std::optional<ProcessInfo> processInfo(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // "pid (name) S ppid …": the name may hold spaces and parentheses, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    ProcessInfo info;
    rest >> info.state >> info.parent;
    std::ifstream commandLine("/proc/" + std::to_string(pid) + "/cmdline");
    std::getline(commandLine, info.commandLine, '\0');
    std::string argument;
    while (std::getline(commandLine, argument, '\0')) info.commandLine += " " + argument;
    return info;
}

// The analysis helpers the program runs: its children whose command line names the helper.
std::vector<int> helperProcesses(int programPid) {
    std::vector<int> helpers;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto info = processInfo(std::stoi(name));
        if (info && info->parent == programPid && info->commandLine.find("LumenoHelper") != std::string::npos)
            helpers.push_back(std::stoi(name));
    }
    return helpers;
}

bool hasEnded(int pid) {
    const auto info = processInfo(pid);
    return !info || info->state == 'Z' || info->state == 'X';
}

bool isWhite(const QImage& screen, QPoint at) { return screen.pixelColor(at) == Theme::background; }

class Acceptance : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!fs::exists(QUIBO_BINARY_DIR "/bin/quibo")) GTEST_SKIP() << "the program is not built";
        screens = fs::path(QUIBO_BINARY_DIR) / "acceptance" / test->name();
        fs::remove_all(screens);
        fs::create_directories(screens);
        fs::create_directories(home());
    }

    void TearDown() override {
        // A failed test must not leave the program on the desktop.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    fs::path home() const { return folder / "home"; }
    fs::path support() const { return home() / ".local/share/Quibo"; }

    // The program as the desktop would start it for this user, offline.
    void launch() {
        auto environment = testing::desktop->environment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "LUMENO_SUPPORT_DIR", "LUMENO_HELPER_DIR",
                                 "QT_QPA_PLATFORM", "QUIBO_REDUCE_MOTION", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(name);
        environment.insert("HOME", QString::fromStdString(home().string()));
        // Nothing may reach the network: a model download would go here and fail at once.
        environment.insert("HF_ENDPOINT", "http://127.0.0.1:9");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QUIBO_BINARY_DIR "/bin/quibo", {});
        ASSERT_TRUE(program.waitForStarted(30000)) << "quibo did not start";
    }

    int pid() const { return int(program.processId()); }

    // Takes screenshots until `shows` holds for one (30 seconds at most), keeps it as `step`
    // and returns it.
    QImage waitForScreen(const std::string& step, const std::function<bool(const QImage&)>& shows,
                         int milliseconds = 30000) {
        const fs::path file = screens / (step + ".png");
        QElapsedTimer waited;
        waited.start();
        QImage screen;
        do {
            testing::desktop->screenshot(file);
            screen = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
            if (shows(screen)) return screen;
            QThread::msleep(200);
        } while (waited.elapsed() < milliseconds);
        ADD_FAILURE() << "the screen never showed " << step << " (see " << file << ")";
        return screen;
    }

    static bool pillShown(const QImage& screen) {
        return screen.pixelColor(centreX, panelTop + 15) == Theme::notch && !isWhite(screen, {centreX, 150});
    }
    // The expanded panel, down to `bottom` (from the top edge of the screen).
    static bool panelShownTo(const QImage& screen, int bottom) {
        return isWhite(screen, {panelLeft + 80, panelTop + 40}) && isWhite(screen, {centreX, bottom - 3}) &&
               !isWhite(screen, {centreX, bottom + 8});
    }

    // Ctrl+Q from the panel, then the exit; the analysis helper must be gone with the program.
    void quitAndExpectNoHelperLeft(const std::vector<int>& helpers) {
        xdotool({"key", "ctrl+q"});
        ASSERT_TRUE(program.waitForFinished(30000)) << "quibo did not quit";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        for (int helper : helpers) EXPECT_TRUE(hasEnded(helper)) << "helper " << helper << " outlived the program";
    }

    // Types a request into the composer and asks for its optimization.
    void typeRequestAndOptimize() {
        testing::clickAt(editor);
        xdotool({"type", "--delay", "5", QString::fromStdString(request)});
        xdotool({"key", "ctrl+Return"});
    }

    TemporaryFolder folder;
    fs::path screens;
    QProcess program;
};

TEST_F(Acceptance, ANewUserWithoutAModelAddsAnAnalysedWorkspaceAndIsToldToGetTheModel) {
    // A small project of the user's own, which Quibo only reads.
    const fs::path project = folder / "shop";
    fs::copy(QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/shop", project, fs::copy_options::recursive);
    launch();
    waitForScreen("01-pill", pillShown);

    xdotool({"key", "ctrl+alt+space"});
    waitForScreen("02-expanded", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });

    testing::clickAt(workspaceMenu);
    QThread::msleep(500);
    testing::clickAt(addWorkspaceItem);
    xdotool({"search", "--sync", "--onlyvisible", "--name", "Choose a project folder"});
    waitForScreen("03-folder-chooser", [](const QImage&) { return true; });
    xdotool({"type", "--delay", "5", QString::fromStdString(project.string())});
    xdotool({"key", "Return"});

    // The real helper analyses the project into the workspace's index.
    const auto analysed = [&] {
        if (!fs::exists(support() / "Workspaces")) return false;
        for (const auto& workspace : fs::directory_iterator(support() / "Workspaces"))
            if (fs::exists(workspace.path() / "file-index.json")) return true;
        return false;
    };
    ASSERT_TRUE(testing::waitUntil(analysed)) << "the workspace was never analysed";
    const std::vector<int> helpers = helperProcesses(pid());
    EXPECT_EQ(helpers.size(), 1u) << "one analysis helper runs for the program";
    QThread::msleep(1000);
    waitForScreen("04-workspace-analysed", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });

    // The request leaves gaps: the panel grows to the clarification questions; one is answered.
    typeRequestAndOptimize();
    waitForScreen("05-clarification", [](const QImage& screen) { return panelShownTo(screen, panelTop + 400); });
    xdotool({"type", "--delay", "5", "Only the products route; leave the other routes untouched"});
    xdotool({"key", "ctrl+Return"});

    // Without a model the run stops with the error banner (grey, under the header) over the
    // composer, which keeps the request, and nothing is stored.
    waitForScreen("06-no-model-banner", [](const QImage& screen) {
        return panelShownTo(screen, panelTop + 380) && screen.pixelColor(panelLeft + 500, panelTop + 62) == Theme::surface;
    });
    EXPECT_TRUE(storedPlans(support() / "lumeno.sqlite").empty());

    quitAndExpectNoHelperLeft(helpers);
}

TEST_F(Acceptance, ARequestIsOptimizedOnTheNoiseModelCopiedAndKeptInHistory) {
    // The model as a download would leave it; its output is noise, so the plan is built locally.
    const fs::path modelFolder = support() / "Models/models/ggml-org/Qwen3-4B-GGUF";
    fs::create_directories(modelFolder);
    fs::copy_file(testing::sharedTestModel(testing::TestModelAnswer::noise), modelFolder / "Qwen3-4B-Q4_K_M.gguf");
    launch();
    waitForScreen("01-pill", pillShown);

    xdotool({"key", "ctrl+alt+space"});
    waitForScreen("02-expanded", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });

    typeRequestAndOptimize();
    // Without a workspace the request leaves gaps too; continuing without answers runs it.
    waitForScreen("03-clarification", [](const QImage& screen) { return panelShownTo(screen, panelTop + 400); });
    xdotool({"key", "ctrl+Return"});

    std::vector<nlohmann::json> plans;
    ASSERT_TRUE(testing::waitUntil([&] {
        plans = storedPlans(support() / "lumeno.sqlite");
        return !plans.empty();
    })) << "no plan was stored";
    ASSERT_EQ(plans.size(), 1u);
    const auto& plan = plans.front();
    EXPECT_EQ(plan["originalPrompt"], request);
    EXPECT_EQ(plan["provider"], "local") << "the noise model's plan is replaced by the local one";
    EXPECT_FALSE(plan["notices"].empty()) << "the fallback is told, as the banner";
    const std::string prompt = plan["optimizedPrompt"];
    EXPECT_NE(prompt.find("limit"), std::string::npos) << prompt;
    waitForScreen("04-result", [](const QImage& screen) { return panelShownTo(screen, panelTop + 520); });

    xdotool({"key", "ctrl+shift+c"});
    QString clipboard;
    EXPECT_TRUE(testing::waitUntil([&] {
        try {
            clipboard = testing::desktop->run("xclip", {"-o", "-selection", "clipboard"});
        } catch (const std::exception&) {
            clipboard.clear();  // nobody owns the clipboard yet
        }
        return clipboard == QString::fromStdString(prompt);
    })) << "the clipboard holds: " << clipboard.toStdString();
    waitForScreen("05-copied", [](const QImage& screen) { return panelShownTo(screen, panelTop + 520); });

    testing::clickAt(historyButton);
    waitForScreen("06-history", [](const QImage& screen) { return panelShownTo(screen, panelTop + 520); });

    quitAndExpectNoHelperLeft(helperProcesses(pid()));
    // What history shows is what the database keeps, after quitting too.
    EXPECT_EQ(storedPlans(support() / "lumeno.sqlite").size(), 1u);
}

TEST_F(Acceptance, TheCaretBlinksWhereTheUserTypesInTheComposer) {
    launch();
    waitForScreen("01-pill", pillShown);
    xdotool({"key", "ctrl+alt+space"});
    waitForScreen("02-expanded", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });
    testing::clickAt(editor);
    xdotool({"type", "--delay", "5", "Add a logout button"});
    waitForScreen("03-typed", [](const QImage& screen) { return panelShownTo(screen, panelTop + 380); });

    // Frames until one differs from the first: the caret shows in one and not the other, and
    // nothing else changes. A screenshot takes as long as the machine lets it, so frames taken at
    // even intervals may all land in the same phase of the blink; the pause before each frame
    // steps on by 0.37 s (mod the blink's 1 s), so the frames fall all over the blink whatever a
    // screenshot costs.
    const QRect composer(panelLeft, panelTop + 46, 640, 250);
    const QImage first = waitForScreen("04-frame-a", [](const QImage&) { return true; });
    std::optional<QRect> changed;
    for (int frame = 1; frame <= 16 && !changed; ++frame) {
        QThread::msleep(static_cast<unsigned long>(frame * 370 % 1000));  // where the frame falls, not a wait
        const QImage second = waitForScreen("05-frame-b", [](const QImage&) { return true; });
        QRect difference;
        int darkest = 255;
        for (int y = composer.top(); y <= composer.bottom(); ++y)
            for (int x = composer.left(); x <= composer.right(); ++x)
                if (first.pixel(x, y) != second.pixel(x, y)) {
                    difference |= QRect(x, y, 1, 1);
                    darkest = std::min({darkest, qGray(first.pixel(x, y)), qGray(second.pixel(x, y))});
                }
        if (difference.isEmpty()) continue;
        changed = difference;
        EXPECT_LE(difference.width(), 3) << "more than the caret changed";
        EXPECT_GE(difference.height(), 10);
        EXPECT_LE(difference.height(), 30);
        EXPECT_LT(darkest, 80) << "the caret is drawn dark on the white panel";
    }
    EXPECT_TRUE(changed.has_value()) << "no caret blinked in the composer (see " << screens << ")";

    quitAndExpectNoHelperLeft(helperProcesses(pid()));
}

TEST_F(Acceptance, RemovingAWorkspaceAsksFirstAndOnlyRemoveDeletesItsHistoryNotesAndSavedPrompts) {
    // A user's workspace with a history, notes and a saved prompt, from an earlier run.
    const fs::path project = folder / "shop";
    fs::copy(QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/shop", project, fs::copy_options::recursive);
    const fs::path database = support() / "lumeno.sqlite";
    {
        lumeno::WorkspaceStore store(database);
        const lumeno::Workspace shop = store.addDirectory(project);
        for (const char* title : {"Schema", "Deploy"})
            store.save(lumeno::Note{lumeno::UUID::random(), shop.id, title, "", true, 1, 1});
        store.save(lumeno::SavedPrompt{lumeno::UUID::random(), shop.id, "Login", "Add rate limiting", std::nullopt, 1, 1});
        lumeno::PromptPlan plan;
        plan.id = lumeno::UUID::random();
        plan.workspaceID = shop.id;
        plan.originalPrompt = request;
        store.save(plan);
    }
    const auto kept = [&] {
        return rowCount(database, "workspaces") == 1 && rowCount(database, "notes") == 2 &&
               rowCount(database, "savedPrompts") == 1 && rowCount(database, "promptPlans") == 1;
    };
    ASSERT_TRUE(kept());
    launch();
    waitForScreen("01-pill", pillShown);
    xdotool({"key", "ctrl+alt+space"});
    waitForScreen("02-expanded", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });

    // The remove item is the menu's last: it asks in a sheet over the whole panel, which dims
    // the header and the page around a white card.
    const auto askToRemove = [&](const std::string& step) {
        testing::clickAt(workspaceLabel);
        QThread::msleep(500);
        xdotool({"key", "Up", "Return"});
        return waitForScreen(step, [](const QImage& screen) {
            const QColor header = screen.pixelColor(headerGap);
            return header.red() < 230 && header.red() > 180 && isWhite(screen, {centreX, panelTop + 60});
        });
    };
    askToRemove("03-remove-question");
    xdotool({"key", "Escape"});
    waitForScreen("04-cancelled", [](const QImage& screen) {
        return panelShownTo(screen, panelTop + 300) && isWhite(screen, headerGap);
    });
    EXPECT_TRUE(kept()) << "Cancel deletes nothing";

    // Remove, reached from Cancel with Tab, deletes the workspace and all it held; the folder stays.
    askToRemove("05-remove-question-again");
    xdotool({"key", "Tab", "Return"});
    EXPECT_TRUE(testing::waitUntil([&] { return rowCount(database, "workspaces") == 0; })) << "the workspace stayed";
    EXPECT_EQ(rowCount(database, "notes"), 0);
    EXPECT_EQ(rowCount(database, "savedPrompts"), 0);
    EXPECT_EQ(rowCount(database, "promptPlans"), 0);
    EXPECT_TRUE(fs::exists(project / "package.json")) << "the folder itself is not touched";
    waitForScreen("06-removed", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });

    quitAndExpectNoHelperLeft(helperProcesses(pid()));
}

TEST_F(Acceptance, TheSettingsWindowClosesWithEscapeAndThePillComesBack) {
    launch();
    waitForScreen("01-pill", pillShown);
    xdotool({"key", "ctrl+alt+space"});
    waitForScreen("02-expanded", [](const QImage& screen) { return panelShownTo(screen, panelTop + 300); });

    testing::clickAt(settingsButton);
    waitForScreen("03-settings", [](const QImage& screen) { return isWhite(screen, {centreX, 400}); });
    xdotool({"key", "Escape"});
    waitForScreen("04-settings-closed", pillShown);

    // No Quibo window has the keyboard now: the desktop's own request to quit ends it.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000)) << "quibo did not quit";
    EXPECT_EQ(program.exitCode(), 0);
}

// A Wayland session: Weston with XWayland, where Quibo runs through XWayland. Weston's window
// manager places the windows it manages itself and never moves them; the pill and the panel
// must still sit at the top centre, as they do under an X window manager.
TEST(WaylandAcceptance, OnWestonThePillSitsAtTheTopCentreAndASecondStartOpensThePanelCentred) {
    if (!testing::WestonSession::installed()) GTEST_SKIP() << "weston with XWayland is not installed";
    if (!fs::exists(QUIBO_BINARY_DIR "/bin/quibo")) GTEST_SKIP() << "the program is not built";
    const fs::path screens = fs::path(QUIBO_BINARY_DIR) / "acceptance" / "Weston";
    fs::remove_all(screens);
    fs::create_directories(screens);
    TemporaryFolder home;
    // Weston hands the keyboard to no X window here (nothing clicks), so the panel would close
    // on the focus loss that follows its opening; the user's switch keeps it open to be seen.
    fs::create_directories(home.path() / ".config/Quibo");
    std::ofstream(home.path() / ".config/Quibo/preferences.json") << R"({"collapseOnFocusLoss": false})";

    testing::WestonSession weston;
    auto environment = weston.environment();
    // As many Sway and Hyprland users set it for every program: Quibo's windows still run on
    // XWayland, the one place where the pill can sit at the top centre.
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("HOME", QString::fromStdString(home.path().string()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "LUMENO_SUPPORT_DIR", "LUMENO_HELPER_DIR"})
        environment.remove(name);
    environment.insert("HF_ENDPOINT", "http://127.0.0.1:9");
    const auto start = [&](QProcess& program) {
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QUIBO_BINARY_DIR "/bin/quibo", {});
        return program.waitForStarted(30000);
    };
    const auto waitForScreen = [&](const std::string& step, const std::function<bool(const QImage&)>& shows) {
        const fs::path file = screens / (step + ".png");
        QImage screen;
        QElapsedTimer waited;
        waited.start();
        do {
            weston.screenshot(file);
            screen = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
            if (shows(screen)) return true;
            QThread::msleep(200);
        } while (waited.elapsed() < 30000);
        ADD_FAILURE() << "the screen never showed " << step << " (see " << file << ")";
        return false;
    };
    const auto black = [](const QImage& screen, QPoint at) { return screen.pixelColor(at) == Theme::notch; };

    QProcess program;
    ASSERT_TRUE(start(program));
    // Weston's own bar covers the top 32 pixels; the pill hangs below it down to 36.
    waitForScreen("01-pill", [&](const QImage& screen) {
        return black(screen, {centreX, 34}) && !black(screen, {centreX - 100, 34}) && !black(screen, {centreX + 100, 34}) &&
               !black(screen, {64 + 85, 64 + 15});
    });
    EXPECT_FALSE(weston.run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(program.processId())})
                     .trimmed()
                     .isEmpty())
        << "the pill is no window of XWayland's";

    QProcess second;
    ASSERT_TRUE(start(second));
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second start kept running";
    EXPECT_EQ(second.exitCode(), 0);
    // The composer, 640 wide and 300 high, centred under the top edge.
    waitForScreen("02-panel", [&](const QImage& screen) {
        return isWhite(screen, {panelLeft + 8, 150}) && isWhite(screen, {panelLeft + 632, 150}) &&
               !isWhite(screen, {panelLeft - 8, 150}) && !isWhite(screen, {panelLeft + 648, 150}) &&
               isWhite(screen, {centreX, panelTop + 290}) && !isWhite(screen, {centreX, panelTop + 320});
    });
    EXPECT_EQ(program.state(), QProcess::Running);

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace quibo
