/*
 * Drives the real application shell on a live X display: synthetic keys and clicks go in, and the
 * tests read back windows, banners, registered chords and the exit status. The fixture points
 * settings and data at a temporary folder, and a test then builds the delegate and launches it, so
 * files, preferences or rival key grabs that launch must meet are put in place before that call.
 * Effects that arrive through the event loop are polled with a timeout before they are checked.
 * Helpers talk to the X server over connections of their own, apart from Qt's, to hold chords as
 * another program would or to find the tray icon.
 */
#include "App/AppDelegate.hpp"

#include "App/NotchPanel.hpp"
#include "App/PanelController.hpp"
#include "DesktopTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "TemporaryFolder.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Prompts/ComposerView.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Settings/ShortcutSettings.hpp"
#include "Views/Theme/SettingsRow.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

namespace quibo {
namespace {

using testing::xdotool;

// Key code 40 is K in the table behind Shortcut: with control and option it is shown as Ctrl+Alt+K
// in banners and recorders.
const Shortcut ctrlAltK{40, Shortcut::control | Shortcut::option};

// Another program on the same display that holds Ctrl+Alt+<key> for as long as it lives.
class ChordHolder {
public:
    // For Latin letters the keysym equals the character code, so callers pass 'd' or 'k' directly.
    // The grab is in force when the constructor returns, because each request is checked, which
    // waits for the server's answer.
    explicit ChordHolder(xcb_keysym_t keysym)
        : connection_(xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr)) {
        auto root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto* symbols = xcb_key_symbols_alloc(connection_);
        // The server grabs key codes, not symbols, so the keysym is looked up in the current
        // keyboard map; the first code in the list is the one used.
        auto* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        // X matches a grab's modifiers exactly, so a grab of Ctrl+Alt+D does not cover the same
        // keys with Caps Lock on. The loop therefore makes one grab without the lock bit and one
        // with it.
        for (uint16_t locks : {0u, unsigned(XCB_MOD_MASK_LOCK)})
            free(xcb_request_check(connection_, xcb_grab_key_checked(connection_, 1, root,
                                                                      XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks,
                                                                      codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        free(codes);
        xcb_key_symbols_free(symbols);
    }
    // The server drops a client's grabs when its connection closes, so leaving the scope frees the
    // chord for others.
    ~ChordHolder() { xcb_disconnect(connection_); }

private:
    xcb_connection_t* connection_;
};

// Where the tray host shows the icon, as the X server has it: Qt reports a place before the
// host has taken the icon in and laid itself out. None until the icon is embedded and shown.
std::optional<QPoint> trayIconCentre() {
    // The icon's window belongs to a private Qt class, so it is recognised by class name among the
    // top-level widgets. It is absent until Qt has created the icon.
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QSystemTrayIconSys")) continue;
        auto* connection = xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr);
        const auto window = static_cast<xcb_window_t>(widget->winId());
        auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        std::optional<QPoint> centre;
        // An icon not yet taken in is still a child of the root window; embedding gives it the
        // host as parent. Viewable means that the window and its ancestors are all mapped, so a
        // click can land on it.
        if (tree && attributes && geometry && tree->parent != tree->root && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            // The geometry reply gives a position relative to the parent, here the host, so the
            // window's origin is translated to root coordinates. An origin of (1200, 10) and a
            // size of 22 by 22 give the centre (1211, 21).
            auto* onRoot = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, window, tree->root, 0, 0), nullptr);
            if (onRoot) centre = QPoint(onRoot->dst_x + geometry->width / 2, onRoot->dst_y + geometry->height / 2);
            free(onRoot);
        }
        // XCB hands replies over to the caller, which must free them; a failed request left a null
        // pointer, which free accepts.
        free(tree);
        free(attributes);
        free(geometry);
        xcb_disconnect(connection);
        return centre;
    }
    return std::nullopt;
}

// Each test gets its own folder and at most one current delegate. Creating the delegate is left to
// the test, so that it can first write a database, a lock or preferences into the folder.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1);
        ::setenv("LUMENO_HELPER_DIR", QUIBO_SOURCE_DIR "/Sources/LumenoHelper", 1);
        Preferences::setFilePath(folder / "preferences.json");
    }
    void TearDown() override {
        // The delegate goes first, while the preferences path and the environment still point into
        // the temporary folder; anything it reads or writes on its way out then stays away from
        // the user's own files.
        delegate.reset();
        Preferences::setFilePath(std::nullopt);
        ::unsetenv("LUMENO_SUPPORT_DIR");
        ::unsetenv("LUMENO_HELPER_DIR");
    }

    // Ending the program is replaced by noting the status, since a real exit would take the test
    // runner with it. The handler captures the fixture, which outlives the delegate. The caller
    // still has to call launch().
    AppDelegate& makeDelegate() {
        delegate = std::make_unique<AppDelegate>();
        delegate->setTerminate([this](int status) { exitStatus = status; });
        return *delegate;
    }

    // Needs a delegate to exist. The text is copied out, and no banner gives nullopt, which tests
    // can tell apart from an empty text.
    std::optional<std::string> bannerText() const {
        const auto& banner = delegate->model()->banner();
        return banner ? std::optional(banner->text) : std::nullopt;
    }

    // Opens the tray menu with a click on the icon and clicks one of its entries.
    void chooseFromTray(const QString& title) {
        // The host moves the icon while it lays itself out: click once it stays on screen.
        std::optional<QPoint> centre, before;
        // The area a click may target; an icon reported outside it is treated as not settled yet.
        const QRect screen(0, 0, 1280, 800);
        ASSERT_TRUE(testing::waitUntil([&] {
            // Keeps the previous reading in `before` and takes a new one, so success needs two
            // equal readings with 50 ms of events between them. The first pass cannot succeed, as
            // `before` is still empty; readings of A, B, B succeed on the third.
            before = std::exchange(centre, trayIconCentre());
            testing::runEventsFor(50);
            return centre && centre == before && screen.contains(*centre);
        })) << "the icon is not in the tray";
        testing::clickAt(*centre);
        auto* menu = delegate->trayMenu();
        ASSERT_TRUE(testing::waitUntil([&] { return menu->isVisible(); })) << "the click did not open the menu";
        // Stays null when no entry has this title. The assertion below then leaves this helper
        // alone, and the calling test carries on with the failure recorded.
        QAction* chosen = nullptr;
        for (auto* action : menu->actions())
            if (action->text() == title) chosen = action;
        ASSERT_TRUE(chosen) << title.toStdString();
        // Action geometry is in the menu's own coordinates, while the click needs screen
        // coordinates.
        testing::clickAt(menu->mapToGlobal(menu->actionGeometry(chosen).center()));
        // Waiting for the menu to go keeps it from covering the target of a later click.
        ASSERT_TRUE(testing::waitUntil([&] { return !menu->isVisible(); }));
    }

    // Once the modal alert the launch shows is up, reads it into `text` and `details` and clicks
    // its button; both stay empty when no alert came.
    static void answerTheAlert(QString& text, QString& details) {
        // Must be called before launch(), which blocks in the alert's own event loop: the queued
        // function runs inside that loop. Both strings are held by reference, so they have to
        // outlive the launch.
        QTimer::singleShot(0, [&text, &details] {
            QMessageBox* alert = nullptr;
            // The pointer is refreshed on each poll and the result of the wait is not used: an
            // alert that appeared but did not become active is still read and clicked, and the
            // null check covers the case where none appeared.
            testing::waitUntil([&] {
                alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return alert && alert->isActiveWindow();
            });
            if (!alert) return;
            // A click that misses fails the test instead of leaving it waiting on the alert.
            QTimer::singleShot(30000, alert, &QMessageBox::reject);
            // The window manager has placed the alert once it is active; a moment more for Qt
            // to hear where.
            testing::runEventsFor(100);
            // The texts are read before the click, because the click ends the modal loop and with
            // it the time in which the alert is known to exist.
            text = alert->text();
            details = alert->informativeText();
            testing::clickAt(alert->button(QMessageBox::Ok));
        });
    }

    TemporaryFolder folder;
    std::unique_ptr<AppDelegate> delegate;
    // Empty until the delegate asks to terminate, which keeps "has not ended" apart from an ending
    // with status 0.
    std::optional<int> exitStatus;
};

// Walks the tray menu in one run, because each step starts from the state the last one left: the
// opened panel must collapse for the settings, and closing those must bring back the pill.
TEST_F(Shell, TrayMenuOpensThePanelTheSettingsAndQuits) {
    auto& shell = makeDelegate();
    ASSERT_TRUE(shell.launch());
    QStringList titles;
    for (auto* action : shell.trayMenu()->actions()) titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, (QStringList{"Open Quibo", "-", "Settings…", "-", "Quit Quibo"}));
    // Separators count as actions, so the entries sit at 0, 2 and 4, with Settings at 2 and Quit
    // at 4.
    EXPECT_EQ(shell.trayMenu()->actions()[2]->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(shell.trayMenu()->actions()[4]->shortcut(), QKeySequence("Ctrl+Q"));

    chooseFromTray("Open Quibo");
    EXPECT_TRUE(testing::waitUntil([&] { return shell.model()->isExpanded(); }));

    chooseFromTray("Settings…");
    auto* settings = shell.settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(testing::waitUntil([&] { return settings->isVisible(); }));
    EXPECT_EQ(settings->size(), QSize(560, 560));
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_FALSE(shell.model()->isExpanded());
    EXPECT_FALSE(shell.panel()->window().isVisible()) << "the pill steps aside for the settings";

    // Asking again while the window is open must give the same pointer, not a second window.
    shell.openSettings();
    EXPECT_EQ(shell.settingsWindow(), settings) << "one settings window, reused";
    settings->close();
    EXPECT_TRUE(testing::waitUntil([&] { return shell.panel()->window().isVisible(); }));
    EXPECT_FALSE(shell.model()->isExpanded()) << "the pill comes back collapsed";

    chooseFromTray("Quit Quibo");
    EXPECT_TRUE(testing::waitUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(Shell, UnreadableDatabaseIsExplainedAndEndsTheProgram) {
    std::filesystem::create_directories(folder / "support");
    // 4096 bytes of 'x' lack the header SQLite expects, so the file exists and can be read but is
    // rejected as "not a database".
    std::ofstream(folder / "support/lumeno.sqlite") << std::string(4096, 'x');
    auto& shell = makeDelegate();

    QString text, details;
    answerTheAlert(text, details);
    EXPECT_FALSE(shell.launch());
    EXPECT_EQ(text, "Quibo could not open its database");
    EXPECT_TRUE(details.contains("not a database")) << details.toStdString();
    // Read without waiting: the request to terminate has to be made before launch() returns. The
    // tray icon and the panel must not have been created by then.
    EXPECT_EQ(exitStatus, 1);
    EXPECT_FALSE(shell.trayIcon());
    EXPECT_FALSE(shell.panel());
}

// Another Quibo that this one could not reach (another display of the same user) runs on the
// database: this one says so and ends without opening it.
TEST_F(Shell, ADatabaseAnotherQuiboRunsOnIsExplainedAndLeftAlone) {
    std::filesystem::create_directories(folder / "support");
    const auto lockFile = (folder / "support" / "lumeno.lock").string();
    QProcess holder;
    // The shell opens the lock file as descriptor 9 and locks it without waiting, printing
    // "locked" once it has succeeded. The path arrives as $1, the second "sh" being $0, so it
    // needs no quoting. With exec, sleep takes over the shell's process and its descriptor, so the
    // lock lives until that one process is killed.
    holder.start("sh", {"-c", "exec 9>\"$1\" && flock -n 9 && echo locked && exec sleep 600", "sh",
                        QString::fromStdString(lockFile)});
    // The first output proves that the lock is held; launching earlier would race with the shell
    // and could find the database free.
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << "the other Quibo's lock was not taken";
    auto& shell = makeDelegate();

    QString text, details;
    answerTheAlert(text, details);
    EXPECT_FALSE(shell.launch());
    // The holder must live until launch() has returned; after that it has done its part, and it is
    // stopped before the results are checked.
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(text, "Quibo could not open its database");
    EXPECT_EQ(details.toStdString(), "Another Quibo is already running on this database (" +
                                         (folder / "support" / "lumeno.sqlite").string() +
                                         "). Quit it before you start Quibo again.");
    EXPECT_EQ(exitStatus, 1);
    // Nothing in this test creates the database file, so its absence shows that launch stopped at
    // the lock.
    EXPECT_FALSE(std::filesystem::exists(folder / "support" / "lumeno.sqlite")) << "the database was opened";
    EXPECT_FALSE(shell.trayIcon());
}

TEST_F(Shell, TakenShortcutsAreReportedAndARefusedChangeKeepsTheWorkingChord) {
    {
        // Taken before launch, so the first registration of the dictation chord meets a foreign
        // grab. The inner scope ends this holder, leaving Ctrl+Alt+D free for the second
        // registration below, whose banner then speaks of the toggle chord alone.
        ChordHolder holder('d');
        auto& shell = makeDelegate();
        ASSERT_TRUE(shell.launch());
        EXPECT_EQ(bannerText(), "The dictation shortcut Ctrl+Alt+D is taken. Choose another in Settings.");
        EXPECT_TRUE(shell.hotKeys().registered(HotKeyCenter::Action::toggle)) << "the other one still works";
    }

    // A new chord that another program holds: the old one stays, and the banner says so.
    ChordHolder holder('k');
    // Storing the shortcut changes the preference; the grabs are renewed by the registerHotKeys()
    // call that follows. From then on the stored chord, Ctrl+Alt+K, differs from the working one,
    // Ctrl+Alt+Space.
    Preferences::setShortcut({40, Shortcut::control | Shortcut::option}, Preferences::toggleShortcutKey);
    delegate->registerHotKeys();
    EXPECT_EQ(bannerText(), "The shortcut Ctrl+Alt+K is taken by another app. Choose another in Settings. "
                            "Ctrl+Alt+Space still works.");
    // Pressed twice to show that the old grab still acts: the first press expands the panel and
    // the second collapses it.
    xdotool({"key", "ctrl+alt+space"});
    EXPECT_TRUE(testing::waitUntil([&] { return delegate->model()->isExpanded(); }));
    xdotool({"key", "ctrl+alt+space"});
    EXPECT_TRUE(testing::waitUntil([&] { return !delegate->model()->isExpanded(); }));
}

TEST_F(Shell, ToggleChordClosesAndReopensTheFocusedPanelWithoutASwallowedPress) {
    // Another program's window has the keyboard when the user first presses the chord.
    QProcess other;
    // The child gets the test desktop's environment, so its window opens on the display that
    // xdotool drives.
    other.setProcessEnvironment(testing::desktop->environment());
    other.start("xmessage", {"-geometry", "400x200+100+300", "Another program"});
    // The search waits until the window exists and may print several ids, one per line; the first
    // is used.
    const QString otherWindow = xdotool({"search", "--sync", "--class", "xmessage"}).split('\n').front();
    xdotool({"windowactivate", "--sync", otherWindow});
    auto& shell = makeDelegate();
    ASSERT_TRUE(shell.launch());
    // Being expanded is not enough: the next press has to arrive while the panel has the keyboard,
    // which is the situation under test.
    const auto openAndFocused = [&] { return shell.model()->isExpanded() && shell.panel()->window().isActiveWindow(); };
    const auto closed = [&] { return !shell.model()->isExpanded(); };

    // Two rounds, because a press lost after closing would show when the panel is opened again,
    // not the first time.
    for (const char* step : {"first", "second"}) {
        SCOPED_TRACE(step);
        xdotool({"key", "ctrl+alt+space"});
        ASSERT_TRUE(testing::waitUntil(openAndFocused));
        // Now the panel has the keyboard: the same chord closes it.
        xdotool({"key", "ctrl+alt+space"});
        ASSERT_TRUE(testing::waitUntil(closed));
    }
    xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(testing::waitUntil(openAndFocused));
    // Escape closes the panel without the chord, so any state kept per chord press could be left
    // behind; the next single press must still open it.
    xdotool({"key", "Escape"});
    ASSERT_TRUE(testing::waitUntil(closed));
    xdotool({"key", "ctrl+alt+space"});
    EXPECT_TRUE(testing::waitUntil(openAndFocused)) << "the press after Escape was swallowed";
    other.kill();
    other.waitForFinished();
}

TEST_F(Shell, CtrlCommaInTheOpenPanelOpensTheSettings) {
    auto& shell = makeDelegate();
    ASSERT_TRUE(shell.launch());
    shell.openPanel();
    // Ctrl+comma is sent to whichever window has the keyboard, so pressing it before the panel is
    // active could miss the panel.
    ASSERT_TRUE(testing::waitUntil([&] { return shell.panel()->window().isActiveWindow(); }));
    xdotool({"key", "ctrl+comma"});
    // The window pointer is tested first, since it can be null until the settings have been
    // opened.
    EXPECT_TRUE(testing::waitUntil([&] { return shell.settingsWindow() && shell.settingsWindow()->isVisible(); }));
}

TEST_F(Shell, RecordersTakeTheChordsThisProgramHoldsAndTheHotKeysComeBackAfter) {
    using Action = HotKeyCenter::Action;
    auto& shell = makeDelegate();
    ASSERT_TRUE(shell.launch());
    int dictationChanges = 0;
    // Counts changes of the voice state; it must stay 0 to the end, showing that dictation chords
    // pressed for a recorder did not also start dictation.
    QObject::connect(&shell.model()->voice(), &VoiceController::stateChanged, [&] { ++dictationChanges; });
    shell.openSettings();
    auto* view = shell.settingsWindow()->findChild<SettingsView*>();
    ASSERT_TRUE(view);
    // The tab is chosen before the page is fetched, because the cast below succeeds when the
    // current page is the shortcuts page.
    view->setTab(SettingsView::Tab::shortcuts);
    auto* page = qobject_cast<ShortcutSettings*>(view->page());
    ASSERT_TRUE(page);
    ASSERT_TRUE(testing::waitUntil([&] { return shell.settingsWindow()->isActiveWindow(); }));

    const auto startRecording = [&](ShortcutRecorder* recorder) {
        testing::clickAt(recorder);
        return testing::waitUntil([&] { return recorder->isRecording(); });
    };
    // For keys that end a recording, whether by being accepted or by cancelling. A refused chord
    // keeps the recorder listening and would make this wait run out, so that case is written out
    // below with startRecording.
    const auto record = [&](ShortcutRecorder* recorder, const char* keys) {
        if (!startRecording(recorder)) return false;
        // A grabbed chord goes to the hot keys instead of the focused window, so the recorder
        // could not hear this program's own chords unless they were released first.
        EXPECT_FALSE(shell.hotKeys().registered(Action::toggle)) << "the grabs step aside while it listens";
        xdotool({"key", keys});
        return testing::waitUntil([&] { return !recorder->isRecording(); });
    };

    // The dictation chord over the toggle row: refused in the row, and neither dictated nor
    // taken; the next chord is recorded.
    ASSERT_TRUE(startRecording(page->toggleRecorder()));
    xdotool({"key", "ctrl+alt+d"});
    ASSERT_TRUE(testing::waitUntil([&] { return page->toggleRow()->detailLabel()->isVisible(); }));
    EXPECT_EQ(page->toggleRow()->detailLabel()->text(),
              "Ctrl+Alt+D is already the dictation shortcut. Press another chord, or Escape to keep Ctrl+Alt+Space.");
    EXPECT_TRUE(page->toggleRecorder()->isRecording());
    xdotool({"key", "ctrl+alt+k"});
    ASSERT_TRUE(testing::waitUntil([&] { return !page->toggleRecorder()->isRecording(); }));
    EXPECT_EQ(Preferences::shortcut(Preferences::toggleShortcutKey), ctrlAltK);
    EXPECT_EQ(page->toggleRecorder()->title(), "Ctrl+Alt+K");
    EXPECT_EQ(dictationChanges, 0);
    // The preference, the button's title and the live grab are checked separately, as each could
    // lag behind the others.
    EXPECT_EQ(shell.hotKeys().registered(Action::toggle), ctrlAltK);
    EXPECT_EQ(bannerText(), std::nullopt);

    // And the old toggle chord over the dictation row: recorded, as nothing holds it now.
    ASSERT_TRUE(record(page->talkRecorder(), "ctrl+alt+space"));
    EXPECT_EQ(Preferences::shortcut(Preferences::pushToTalkShortcutKey), Shortcut::defaultToggle());
    EXPECT_EQ(shell.hotKeys().registered(Action::toggle), ctrlAltK);
    EXPECT_EQ(shell.hotKeys().registered(Action::pushToTalk), Shortcut::defaultToggle());

    // Cancelled with Escape, or by closing the window: the chords come back as they were.
    ASSERT_TRUE(record(page->toggleRecorder(), "Escape"));
    EXPECT_EQ(shell.hotKeys().registered(Action::toggle), ctrlAltK);
    ASSERT_TRUE(startRecording(page->toggleRecorder()));
    shell.settingsWindow()->close();
    // Closing the window in mid-recording must end the recording too. The toggle grab is awaited,
    // and the dictation grab is expected back along with it.
    EXPECT_TRUE(testing::waitUntil([&] { return shell.hotKeys().registered(Action::toggle).has_value(); }));
    EXPECT_EQ(shell.hotKeys().registered(Action::pushToTalk), Shortcut::defaultToggle());
    ASSERT_TRUE(testing::waitUntil([&] { return shell.panel()->window().isVisible(); }));
    // A real key press, made once the panel's window is back, shows that the restored grab is more
    // than a record in the program.
    xdotool({"key", "ctrl+alt+k"});
    EXPECT_TRUE(testing::waitUntil([&] { return shell.model()->isExpanded(); })) << "the recorded chord opens Quibo";
    EXPECT_EQ(dictationChanges, 0);
}

TEST_F(Shell, OneChordStoredForBothIsReportedAndTheBannerGoesOnceAnotherIsRecorded) {
    // A preferences file written by hand, or by a Quibo that let both rows take one chord.
    Preferences::setShortcut(Shortcut::defaultPushToTalk(), Preferences::toggleShortcutKey);
    // The clash is stored before launch: the toggle keeps Ctrl+Alt+D and dictation is left without
    // a chord, as the banner and the composer's hint both say.
    auto& shell = makeDelegate();
    ASSERT_TRUE(shell.launch());
    EXPECT_EQ(bannerText(), "The dictation shortcut Ctrl+Alt+D is already the shortcut that opens Quibo. "
                            "Choose another in Settings.");
    auto* composer = shell.panel()->window().findChild<ComposerView*>();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->shortcutHintLabel()->text(), "Ctrl+Alt+D toggle · no dictation shortcut");

    Preferences::setShortcut(ctrlAltK, Preferences::pushToTalkShortcutKey);
    // Called directly in place of recording a chord in the settings; it has to apply the new
    // preference, clear the shortcut banner and refresh the hint.
    shell.shortcutsRecorded();
    EXPECT_EQ(bannerText(), std::nullopt) << "the conflict is resolved";
    EXPECT_EQ(composer->shortcutHintLabel()->text(), "Ctrl+Alt+D toggle · hold Ctrl+Alt+K to dictate");

    // A banner about something else stays.
    shell.model()->show("Something else.", AppModel::Banner::Kind::warning);
    shell.shortcutsRecorded();
    EXPECT_EQ(bannerText(), "Something else.");
}

TEST_F(Shell, QuittingUngrabsTheHotKeysAtOnce) {
    auto& shell = makeDelegate();
    ASSERT_TRUE(shell.launch());
    // Without this check the refusals below would also pass if the chord had not been registered
    // at all.
    ASSERT_TRUE(shell.hotKeys().registered(HotKeyCenter::Action::toggle));
    shell.quit();
    // Checked with no wait after quit(): the chords must be free as soon as it returns, while the
    // request to terminate may follow through the event loop.
    EXPECT_FALSE(shell.hotKeys().registered(HotKeyCenter::Action::toggle));
    EXPECT_FALSE(shell.hotKeys().registered(HotKeyCenter::Action::pushToTalk));
    EXPECT_TRUE(testing::waitUntil([&] { return exitStatus.has_value(); }));
    EXPECT_EQ(exitStatus, 0);
}

}  // namespace
}  // namespace quibo
