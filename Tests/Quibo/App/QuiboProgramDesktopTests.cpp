// The quibo program itself, run as a user runs it, on the test's desktop.

#include "App/SingleInstance.hpp"
#include "DesktopPortal.hpp"
#include "DesktopTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "SessionBus.hpp"
#include "StaleSocket.hpp"
#include "TemporaryFolder.hpp"
#include "WorkspaceStore.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>

namespace quibo {
namespace {

using testing::xdotool;

const char* const quiboProgram = QUIBO_BINARY_DIR "/bin/quibo";
const char* const fakeHelperScript = QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/fake-helper.mjs";
// The helper client's grace period between the termination signal and SIGKILL.
constexpr int terminationGraceMs = 2000;

// The child of `parent` whose command line names `name`.
std::optional<pid_t> childNamed(pid_t parent, const std::string& name) {
    // Processes come and go while /proc is read (the rest of the suite runs beside this test):
    // a vanished entry is skipped, never thrown.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto& entry = *it;
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto afterName = line.rfind(')');
        if (afterName == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + afterName + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), {});
        if (arguments.find(name) != std::string::npos) return std::stoi(pid);
    }
    return std::nullopt;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(QuiboProgram, QuittingEndsWithinTheGracePeriodAndLeavesNoHelper) {
    TemporaryFolder folder;
    // A workspace to analyse at launch, so that the helper is running when the user quits.
    std::filesystem::create_directories(folder / "project");
    lumeno::WorkspaceStore(folder / "support/lumeno.sqlite").addDirectory(folder / "project");
    // A helper that ignores the termination signal: only SIGKILL ends it.
    std::filesystem::create_directories(folder / "helper/dist/src");
    std::filesystem::create_symlink(fakeHelperScript, folder / "helper/dist/src/main.js");

    auto environment = testing::desktop->environment();
    environment.insert("LUMENO_SUPPORT_DIR", QString::fromStdString((folder / "support").string()));
    environment.insert("LUMENO_HELPER_DIR", QString::fromStdString((folder / "helper").string()));
    environment.insert("FAKE_HELPER_MODE", "ignore-term");
    environment.insert("FAKE_HELPER_READY", QString::fromStdString((folder / "helper-ready").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess quibo;
    quibo.setProcessEnvironment(environment);
    quibo.setProcessChannelMode(QProcess::ForwardedChannels);
    quibo.start(quiboProgram, {});
    ASSERT_TRUE(quibo.waitForStarted());

    std::optional<pid_t> helper;
    QElapsedTimer waited;
    waited.start();
    while (!(helper = childNamed(quibo.processId(), "main.js")) && waited.elapsed() < 60000) QThread::msleep(50);
    ASSERT_TRUE(helper) << "the helper did not start";
    while (!std::filesystem::exists(folder / "helper-ready") && waited.elapsed() < 60000) QThread::msleep(20);
    ASSERT_TRUE(std::filesystem::exists(folder / "helper-ready")) << "the helper does not ignore the signal yet";

    // The desktop session's way of quitting.
    QElapsedTimer quitting;
    quitting.start();
    ::kill(quibo.processId(), SIGTERM);
    ASSERT_TRUE(quibo.waitForFinished(terminationGraceMs + 5000)) << "quitting hangs";
    EXPECT_GE(quitting.elapsed(), terminationGraceMs - 100) << "quit did not wait for the helper";
    EXPECT_LT(quitting.elapsed(), terminationGraceMs + 2000);
    EXPECT_EQ(quibo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quibo.exitCode(), 0);
    EXPECT_FALSE(alive(*helper)) << "the helper outlived the program";
}

// The program on a Wayland session whose X display is XWayland's (here the test's own), with a
// session bus of its own.
class WaylandSession : public ::testing::Test {
protected:
    void TearDown() override {
        if (quibo.state() != QProcess::NotRunning) {
            quibo.kill();
            quibo.waitForFinished(5000);
        }
    }

    void launch() {
        auto environment = testing::desktop->environment();
        environment.insert("XDG_SESSION_TYPE", "wayland");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.insert("LUMENO_SUPPORT_DIR", QString::fromStdString((folder / "support").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        quibo.setProcessEnvironment(environment);
        quibo.setProcessChannelMode(QProcess::ForwardedChannels);
        quibo.start(quiboProgram, {});
        ASSERT_TRUE(quibo.waitForStarted());
    }

    // The tallest of the program's windows on screen: the pill's window is short, the expanded
    // panel's tall.
    int panelHeight() const {
        int tallest = 0;
        const QString found = testing::desktop->run(
            "sh", {"-c", QString("xdotool search --onlyvisible --pid %1 || true").arg(quibo.processId())});
        for (const QString& window : found.split('\n', Qt::SkipEmptyParts)) {
            const QString shape = testing::desktop->run(
                "sh", {"-c", "xdotool getwindowgeometry --shell " + window.trimmed() + " || true"});
            for (const QString& line : shape.split('\n'))
                if (line.startsWith("HEIGHT=")) tallest = std::max(tallest, line.mid(7).toInt());
        }
        return tallest;
    }
    bool expanded() const { return panelHeight() > 150; }

    // Another program's window with the keyboard.
    class KeyboardWindow {
    public:
        KeyboardWindow() : connection_(xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr)) {
            auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            window_ = xcb_generate_id(connection_);
            const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 300, 200, 100, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
            xcb_map_window(connection_, window_);
            xcb_flush(connection_);
        }
        ~KeyboardWindow() { xcb_disconnect(connection_); }

        // Gives the window the keyboard, sends Ctrl+Alt+<key> and tells whether the key reached
        // the window (Ctrl and Alt always do).
        bool receivesCtrlAltSpace() { return receivesCtrlAlt("space", ' '); }
        bool receivesCtrlAlt(const QString& key, xcb_keysym_t keysym) {
            xdotool({"windowactivate", "--sync", QString::number(window_)});
            xdotool({"key", "ctrl+alt+" + key});
            // xdotool has synced with the server: a round trip brings whatever it sent here.
            free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
            auto* symbols = xcb_key_symbols_alloc(connection_);
            auto* codes = xcb_key_symbols_get_keycode(symbols, keysym);
            bool received = false;
            while (auto* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & ~0x80) == XCB_KEY_PRESS)
                    received = received || reinterpret_cast<xcb_key_press_event_t*>(event)->detail == codes[0];
                free(event);
            }
            free(codes);
            xcb_key_symbols_free(symbols);
            return received;
        }

    private:
        xcb_connection_t* connection_;
        xcb_window_t window_;
    };

    // True when another program could take Ctrl+Alt+<keysym> on the display: nobody holds it.
    static bool ctrlAltIsFree(xcb_keysym_t keysym) {
        auto* connection = xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr);
        auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        auto* symbols = xcb_key_symbols_alloc(connection);
        auto* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        auto* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool free = !error;
        std::free(error);
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_disconnect(connection);
        return free;
    }

    // Asks until `done` holds, 30 seconds at most; never once more after it held.
    static bool eventually(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (done()) return true;
            if (waited.elapsed() > 30000) return false;
            QThread::msleep(50);
        }
    }

    TemporaryFolder folder;
    testing::SessionBus bus;
    QProcess quibo;
};

TEST_F(WaylandSession, TheDesktopPortalHoldsTheChordsAndItsActivationTogglesThePanel) {
    testing::DesktopPortal portal(bus.address());
    launch();
    ASSERT_TRUE(eventually([&] { return portal.binds().size() == 1; })) << "nothing was offered to the desktop";
    const auto offered = portal.binds()[0]["shortcuts"];
    EXPECT_EQ(offered[0]["preferred_trigger"], "CTRL+ALT+space");
    EXPECT_EQ(offered[1]["preferred_trigger"], "CTRL+ALT+d");
    EXPECT_TRUE(ctrlAltIsFree(' ')) << "the desktop holds the chord, not an X grab";

    portal.command("press toggle");
    portal.command("release toggle");
    EXPECT_TRUE(eventually([&] { return expanded(); })) << "the desktop's press did not open the panel";
    portal.command("press toggle");
    portal.command("release toggle");
    EXPECT_TRUE(eventually([&] { return !expanded(); })) << "nor the next one close it";

    ::kill(quibo.processId(), SIGTERM);
    ASSERT_TRUE(quibo.waitForFinished(10000));
    EXPECT_EQ(quibo.exitCode(), 0);
}

TEST_F(WaylandSession, AChordTheDesktopBoundNoKeysToKeepsQuibosOwnGrab) {
    testing::DesktopPortal portal(bus.address());
    portal.command("trigger push-to-talk");
    launch();
    // Keys sent to another program's window: the grab takes the unbound chord's key away from
    // it, and leaves it the chord the desktop holds.
    KeyboardWindow other;
    ASSERT_TRUE(eventually([&] { return !other.receivesCtrlAlt("d", 'd'); })) << "the unbound chord was not grabbed";
    EXPECT_TRUE(other.receivesCtrlAltSpace()) << "the chord the desktop holds is grabbed as well";

    ::kill(quibo.processId(), SIGTERM);
    ASSERT_TRUE(quibo.waitForFinished(10000));
    EXPECT_EQ(quibo.exitCode(), 0);
}

TEST_F(WaylandSession, WithoutThePortalTheKeyGrabsHoldTheChords) {
    launch();
    // Until the program has grabbed the chord, it reaches the window that has the keyboard.
    KeyboardWindow other;
    ASSERT_TRUE(eventually([&] { return !other.receivesCtrlAltSpace(); })) << "the chord was never grabbed";
    EXPECT_TRUE(eventually([&] { return expanded(); }));

    ::kill(quibo.processId(), SIGTERM);
    ASSERT_TRUE(quibo.waitForFinished(10000));
    EXPECT_EQ(quibo.exitCode(), 0);
}

// Quibo as the desktop starts it for one user: the same session, home and runtime folder for
// every start.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "runtime");
        ::chmod((folder / "runtime").c_str(), 0700);
    }
    void TearDown() override {
        for (auto& program : programs)
            if (program.state() != QProcess::NotRunning) {
                program.terminate();
                if (!program.waitForFinished(10000)) program.kill();
                program.waitForFinished(5000);
            }
    }

    // With the session's runtime folder unless told another.
    QProcess& start(std::optional<std::filesystem::path> runtime = std::nullopt) {
        auto environment = testing::desktop->environment();
        environment.insert("HOME", QString::fromStdString((folder / "home").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.value_or(folder / "runtime").string()));
        environment.insert("LUMENO_SUPPORT_DIR", QString::fromStdString((folder / "support").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("HF_ENDPOINT", "http://127.0.0.1:9");
        auto& program = programs.emplace_back();
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(quiboProgram, {});
        EXPECT_TRUE(program.waitForStarted());
        return program;
    }

    std::filesystem::path socket() const {
        return SingleInstance::socketPath((folder / "runtime").c_str(), testing::desktop->display().toLatin1().constData(),
                                          nullptr);
    }

    // The pills on screen: the panel windows the window manager shows.
    static QStringList panels() {
        try {
            return testing::xdotool({"search", "--onlyvisible", "--name", "^Quibo$"}).split('\n', Qt::SkipEmptyParts);
        } catch (const std::exception&) {
            return {};  // none yet
        }
    }

    // The width of the one panel window, as the X server has it: 170 for the pill, 720 open.
    static int panelWidth() {
        const auto shown = panels();
        if (shown.size() != 1) return 0;
        auto* connection = xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr);
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, shown.front().toUInt()), nullptr);
        const int width = geometry ? geometry->width : 0;
        free(geometry);
        xcb_disconnect(connection);
        return width;
    }

    TemporaryFolder folder;
    std::list<QProcess> programs;
};

TEST_F(Session, ASecondStartOpensTheRunningQuibosPanelAndEnds) {
    auto& first = start();
    ASSERT_TRUE(testing::waitUntil([] { return panelWidth() == 170; })) << "the pill did not show";
    auto& second = start();
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second Quibo kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(testing::waitUntil([] { return panelWidth() == 720; })) << "the first Quibo's panel did not open";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(panels().size(), 1);
    // Only this user can reach the socket.
    struct stat status {};
    ASSERT_EQ(::stat(socket().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(socket().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(Session, TwoStartsAtOnceLeaveOneQuibo) {
    auto& one = start();
    auto& other = start();
    ASSERT_TRUE(testing::waitUntil([&] {
        return one.state() == QProcess::NotRunning || other.state() == QProcess::NotRunning;
    }));
    auto& ended = one.state() == QProcess::NotRunning ? one : other;
    auto& running = &ended == &one ? other : one;
    EXPECT_EQ(ended.exitCode(), 0);
    EXPECT_TRUE(testing::waitUntil([] { return panelWidth() == 720; })) << "the hand-over did not open the panel";
    testing::runEventsFor(500);
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_EQ(panels().size(), 1);
}

// The running Quibo waits for the user on its alert that the database cannot be opened: a later
// start is answered all the same, at once, and ends as a hand-over; the alert stays.
TEST_F(Session, ALaterStartIsAnsweredWhileTheRunningQuiboWaitsOnItsDatabaseAlert) {
    std::filesystem::create_directories(folder / "support");
    std::ofstream(folder / "support" / "lumeno.sqlite") << "this is not a database, and it is long enough to show it";
    auto& first = start();
    // The alert is the only window: there is no pill without a database.
    ASSERT_TRUE(testing::waitUntil([] { return panels().size() == 1; })) << "the alert did not show";
    auto& second = start();
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second Quibo kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << "the running Quibo did not answer while its alert was open";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(panels().size(), 1);

    // Dismissed, the alert ends the running Quibo, as before.
    xdotool({"windowactivate", "--sync", panels().front()});
    xdotool({"key", "Return"});
    ASSERT_TRUE(first.waitForFinished(30000)) << "the first Quibo did not end after its alert";
}

// A runtime folder whose socket path is longer than a socket address holds: every start goes
// to this user's own folder instead, and a later one still finds the running Quibo there.
TEST_F(Session, ARuntimeFolderThatCannotHoldTheSocketStillLeavesOneQuibo) {
    const auto deep = folder / std::string(110, 'r');
    std::filesystem::create_directories(deep);
    ::chmod(deep.c_str(), 0700);
    auto& first = start(deep);
    ASSERT_TRUE(testing::waitUntil([] { return panelWidth() == 170; })) << "the pill did not show";
    auto& second = start(deep);
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second Quibo kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(testing::waitUntil([] { return panelWidth() == 720; })) << "the first Quibo's panel did not open";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(panels().size(), 1);
}

// Two starts that cannot reach each other (each with a runtime folder of its own, as on two
// displays of one user) on one database: the later one says why in its alert and ends without
// running on it.
TEST_F(Session, ASecondQuiboThatCannotReachTheFirstNeverRunsOnItsDatabase) {
    auto& first = start();
    ASSERT_TRUE(testing::waitUntil([] { return panelWidth() == 170; })) << "the pill did not show";
    std::filesystem::create_directories(folder / "other-runtime");
    ::chmod((folder / "other-runtime").c_str(), 0700);
    auto& second = start(folder / "other-runtime");
    QString alert;
    ASSERT_TRUE(testing::waitUntil([&] {
        try {
            alert = testing::xdotool({"search", "--onlyvisible", "--pid", QString::number(second.processId())}).trimmed();
        } catch (const std::exception&) {
            alert.clear();  // none yet
        }
        return !alert.isEmpty() || second.state() == QProcess::NotRunning;
    }));
    ASSERT_FALSE(alert.isEmpty()) << "the second Quibo ended without a word";
    xdotool({"windowactivate", "--sync", alert.split('\n').front()});
    xdotool({"key", "Return"});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second Quibo did not end after its alert";
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A flood of connections on the session's socket, with a low limit on descriptors, leaves the
// running Quibo none: quitting by SIGTERM still ends it.
TEST_F(Session, QuittingEndsWhenAFloodOfConnectionsLeavesNoFreeDescriptor) {
    auto& program = start();
    ASSERT_TRUE(testing::waitUntil([] { return panelWidth() == 170; })) << "the pill did not show";
    const pid_t pid = static_cast<pid_t>(program.processId());

    // A few descriptors left above those in use, which the flood then takes.
    std::set<int> inUse;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        inUse.insert(std::stoi(entry.path().filename().string()));
    int lowestFree = 0;
    while (inUse.count(lowestFree)) ++lowestFree;
    rlimit low{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &low), 0);
    low.rlim_cur = rlim_t(lowestFree + 4);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<int> flood;
    for (int i = 0; i < 2 * SingleInstance::maximumOpenRequests; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        flood.push_back(fd);
    }
    testing::runEventsFor(500);  // the running Quibo takes what it can

    ::kill(pid, SIGTERM);
    const bool ended = program.waitForFinished(30000);
    for (int fd : flood) ::close(fd);
    ASSERT_TRUE(ended) << "quitting hangs";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(Session, ASocketLeftByACrashedQuiboDoesNotBlockTheNextStart) {
    // A socket file that nobody listens on any more.
    std::filesystem::create_directories(socket().parent_path());
    ::chmod(socket().parent_path().c_str(), 0700);
    ASSERT_TRUE(testing::leaveStaleSocket(socket()));

    auto& program = start();
    EXPECT_TRUE(testing::waitUntil([] { return panelWidth() == 170; })) << "the pill did not show";
    EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace quibo
