// Quibo's global shortcuts on the real KDE Plasma 5.27 Wayland session that Debian 12 ships:
// kwin_wayland with its shortcut daemon, the desktop portal's front end and KDE's back end, keys
// sent through the compositor as a keyboard's (KWinSession, started by this file's main).

#include "App/AppDelegate.hpp"
#include "App/NotchPanel.hpp"
#include "App/PanelController.hpp"
#include "App/PortalHotKeys.hpp"
#include "EventLoopWaiting.hpp"
#include "KWinSession.hpp"
#include "TemporaryFolder.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Prompts/ComposerView.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Settings/ShortcutSettings.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "XWindows.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeySequence>
#include <QLabel>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quibo::testing {
extern KWinSession* plasma;
}

namespace quibo {
namespace {

using Action = HotKeyCenter::Action;
using Binding = ShortcutBindings::Binding;
using testing::KWinSession;
using testing::plasma;
using testing::waitUntil;

const Shortcut ctrlAltK{40, Shortcut::control | Shortcut::option};
const std::vector<int> ctrlAltSpace{KWinSession::ctrl, KWinSession::alt, KWinSession::space};
const std::vector<int> ctrlAltD{KWinSession::ctrl, KWinSession::alt, KWinSession::d};

struct Event {
    bool press;
    Action action;
    bool operator==(const Event&) const = default;
    friend void PrintTo(const Event& event, std::ostream* os) {
        *os << (event.press ? "press " : "release ") << static_cast<int>(event.action);
    }
};

class Plasma : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plasma) GTEST_SKIP() << "KDE Plasma's Wayland session is not installed (scripts/test.sh installs it)";
        ::setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1);
        ::setenv("LUMENO_HELPER_DIR", QUIBO_SOURCE_DIR "/Sources/LumenoHelper", 1);
        Preferences::setFilePath(folder / "preferences.json");
    }
    void TearDown() override {
        shell.reset();
        plasma->endPrograms();
        Preferences::setFilePath(std::nullopt);
        ::unsetenv("LUMENO_SUPPORT_DIR");
        ::unsetenv("LUMENO_HELPER_DIR");
    }

    // Counts the times both shortcuts come to be bound by the desktop: once at the start, and
    // again after every new session.
    void countSettlings(const ShortcutBindings& bindings) {
        QObject::connect(&bindings, &ShortcutBindings::changed, [this, &bindings] {
            const bool now = bindings.toggle().state == Binding::State::bound &&
                             bindings.pushToTalk().state == Binding::State::bound;
            if (now && !settled) ++settlings;
            settled = now;
        });
    }
    bool settles(int count) { return waitUntil([&] { return settlings >= count; }); }

    // What KDE's shortcut daemon holds: one entry for Quibo, named after its session, with both
    // chords.
    static void expectOneEntryHolding(const QString& toggle, const QString& pushToTalk) {
        EXPECT_EQ(plasma->desktopEntries().filter("quibo"), QStringList{"/component/quibo"});
        const auto held = plasma->desktopShortcuts("quibo");
        EXPECT_EQ(held.value(PortalHotKeys::toggleID), toggle);
        EXPECT_EQ(held.value(PortalHotKeys::pushToTalkID), pushToTalk);
    }

    // Quibo itself, launched, once the desktop has bound both chords, beside a program that has
    // the keyboard, as on a person's desktop: the panel hands the keyboard back to it.
    AppDelegate& launch() {
        plasma->launch("xterm", {"-title", "Terminal", "-geometry", "40x10+0+500"});
        testing::XWindows x(plasma->display());
        EXPECT_TRUE(waitUntil([&] { return x.windowsNamed("Terminal").size() == 1; })) << "the terminal did not open";
        const xcb_window_t terminal = x.windowsNamed("Terminal").at(0);
        // Given the keyboard as the user's click would, whatever the window manager thought of
        // a window that opened by itself.
        x.askWindowManager(terminal, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME});
        EXPECT_TRUE(waitUntil([&] { return x.activeWindow() == terminal; })) << "the terminal never had the keyboard";
        shell = std::make_unique<AppDelegate>();
        shell->setTerminate([this](int status) { exitStatus = status; });
        EXPECT_TRUE(shell->launch());
        countSettlings(shell->model()->shortcutBindings());
        EXPECT_TRUE(settles(1)) << "the desktop bound nothing";
        return *shell;
    }
    void quit() {
        shell->quit();
        EXPECT_TRUE(waitUntil([&] { return exitStatus.has_value(); }));
    }
    std::string footer() const {
        auto* composer = shell->panel()->window().findChild<ComposerView*>();
        return composer ? composer->shortcutHintLabel()->text().toStdString() : "no composer";
    }
    void theChordOpensAndClosesThePanel() const {
        AppModel& model = *shell->model();
        plasma->chord(ctrlAltSpace);
        ASSERT_TRUE(waitUntil([&] { return model.isExpanded(); })) << "the chord did not open the panel";
        plasma->chord(ctrlAltSpace);
        ASSERT_TRUE(waitUntil([&] { return !model.isExpanded(); })) << "nor close it";
    }
    // Settings open at the Shortcuts tab, with the keyboard.
    ShortcutSettings* openShortcutSettings() const {
        shell->openSettings();
        auto* view = shell->settingsWindow()->findChild<SettingsView*>();
        if (!view) return nullptr;
        view->setTab(SettingsView::Tab::shortcuts);
        EXPECT_TRUE(waitUntil([&] { return shell->settingsWindow()->isActiveWindow(); }))
            << "the settings have no keyboard";
        return qobject_cast<ShortcutSettings*>(view->page());
    }

    TemporaryFolder folder;
    int settlings = 0;
    bool settled = false;
    std::unique_ptr<AppDelegate> shell;
    std::optional<int> exitStatus;
};

TEST_F(Plasma, TheDesktopHoldsBothChordsUnderOneEntryAndAHeldChordIsOnePressAndOneRelease) {
    ShortcutBindings bindings;
    HotKeyCenter keyGrabs;
    PortalHotKeys keys(bindings, keyGrabs);
    std::vector<Event> events;
    keys.setOnPress([&](Action action) { events.push_back({true, action}); });
    keys.setOnRelease([&](Action action) { events.push_back({false, action}); });
    std::vector<std::string> banners;
    keys.setOnRefused([&](const std::string& text) { banners.push_back(text); });
    countSettlings(bindings);
    bool decided = false;
    keys.start([&] { decided = true; });
    ASSERT_TRUE(waitUntil([&] { return decided; }));
    ASSERT_EQ(keys.mode(), PortalHotKeys::Mode::portal);

    keys.registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
    ASSERT_TRUE(settles(1)) << "the desktop bound nothing";
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Space"));
    EXPECT_EQ(bindings.pushToTalk(), Binding::bound("Ctrl+Alt+D"));
    expectOneEntryHolding("Ctrl+Alt+Space", "Ctrl+Alt+D");

    // Held for a second and a half, the desktop repeats its press; Quibo hears one.
    const auto eachChordIsOnePressAndOneRelease = [&] {
        events.clear();
        plasma->chord(ctrlAltD, 1500);
        ASSERT_TRUE(waitUntil([&] { return events.size() >= 2; })) << "the held chord was not heard";
        plasma->chord(ctrlAltSpace);
        ASSERT_TRUE(waitUntil([&] { return events.size() >= 4; })) << "the chord was not heard";
        testing::runEventsFor(300);
        EXPECT_EQ(events, (std::vector<Event>{{true, Action::pushToTalk},
                                              {false, Action::pushToTalk},
                                              {true, Action::toggle},
                                              {false, Action::toggle}}));
    };
    eachChordIsOnePressAndOneRelease();

    // A recorded chord is offered under the same entry. Plasma 5.27 keeps the keys it gave the
    // entry before (the user changes them in its settings, which its bind opens): Quibo says
    // so, and those keys go on working.
    keys.registerShortcuts(ctrlAltK, Shortcut::defaultPushToTalk(), true);
    ASSERT_TRUE(settles(2));
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Space", true));
    expectOneEntryHolding("Ctrl+Alt+Space", "Ctrl+Alt+D");
    eachChordIsOnePressAndOneRelease();

    // The portal's front end restarted: a new session, the same entry.
    plasma->restartPortal();
    ASSERT_TRUE(settles(3)) << "the shortcuts were not bound again";
    expectOneEntryHolding("Ctrl+Alt+Space", "Ctrl+Alt+D");
    eachChordIsOnePressAndOneRelease();
    EXPECT_TRUE(banners.empty()) << banners.front();
    keys.unregisterAll();
}

TEST_F(Plasma, ARealChordTogglesThePanelAndTheFooterShowsTheKeysTheDesktopBound) {
    AppModel& model = *launch().model();
    EXPECT_EQ(footer(), "Ctrl+Alt+Space toggle · hold Ctrl+Alt+D to dictate");

    theChordOpensAndClosesThePanel();
    // Held, it opens the panel once, however often the desktop repeats it.
    int changes = 0;
    auto counting = QObject::connect(&model, &AppModel::expandedChanged, [&] { ++changes; });
    plasma->chord(ctrlAltSpace, 1500);
    testing::runEventsFor(300);
    QObject::disconnect(counting);
    EXPECT_TRUE(model.isExpanded());
    EXPECT_EQ(changes, 1);
    plasma->chord(ctrlAltSpace);
    ASSERT_TRUE(waitUntil([&] { return !model.isExpanded(); }));

    // Ctrl+Alt+K recorded in Settings, with the keys: the desktop keeps Ctrl+Alt+Space, and
    // the row, the recorder and the footer say so.
    auto* page = openShortcutSettings();
    ASSERT_TRUE(page);
    auto* settingsWindow = shell->settingsWindow();
    page->toggleRecorder()->start();
    plasma->chord({KWinSession::ctrl, KWinSession::alt, KWinSession::k});
    ASSERT_TRUE(waitUntil([&] { return !page->toggleRecorder()->isRecording(); })) << "the chord was not recorded";
    EXPECT_EQ(Preferences::toggleShortcut(), ctrlAltK);
    ASSERT_TRUE(settles(2));
    EXPECT_EQ(page->toggleRecorder()->title(), "Ctrl+Alt+Space");
    EXPECT_EQ(page->toggleRow()->detailLabel()->text(),
              "The desktop kept these keys. Change them in the desktop's shortcut settings.");
    testing::runEventsFor(100);  // the new captions laid out
    QDir().mkpath(QUIBO_BINARY_DIR "/renders");
    settingsWindow->grab().save(QUIBO_BINARY_DIR "/renders/plasma-shortcuts-kept.png");
    settingsWindow->close();
    ASSERT_TRUE(waitUntil([&] { return shell->panel()->window().isVisible(); }));
    EXPECT_EQ(footer(), "Ctrl+Alt+Space toggle · hold Ctrl+Alt+D to dictate");
    expectOneEntryHolding("Ctrl+Alt+Space", "Ctrl+Alt+D");
    theChordOpensAndClosesThePanel();

    plasma->restartPortal();
    ASSERT_TRUE(settles(3)) << "the shortcuts were not bound again";
    EXPECT_EQ(footer(), "Ctrl+Alt+Space toggle · hold Ctrl+Alt+D to dictate");
    theChordOpensAndClosesThePanel();
    expectOneEntryHolding("Ctrl+Alt+Space", "Ctrl+Alt+D");
    quit();
}

// Debian's portal front end is started again only by a call that names it, and KDE's back end
// likewise; both die now and then (a crash, an upgrade, a user's kill). Meanwhile the desktop's
// shortcut daemon still holds the chords for the dead session, so no grab of Quibo's sees them:
// nothing may promise them until a new session holds them again.
TEST_F(Plasma, AKilledPortalOrBackEndIsStartedAgainAndNothingPromisesTheDeadChordsMeanwhile) {
    const ShortcutBindings& bindings = launch().model()->shortcutBindings();
    // What the Settings tab would show.
    ShortcutSettings page({}, {}, &bindings);

    // Every footer and row shown while the chords were dead, seen after the footer and the page
    // took each change.
    std::vector<std::string> promises;
    QObject::connect(&bindings, &ShortcutBindings::changed, [&] {
        const bool toggleWorks = bindings.toggle().state == Binding::State::bound;
        const bool talkWorks = bindings.pushToTalk().state == Binding::State::bound;
        const std::string shown = footer();
        if ((!toggleWorks && shown.rfind("No toggle shortcut", 0) != 0) ||
            (!talkWorks && shown.find("no dictation shortcut") == std::string::npos))
            promises.push_back("footer: " + shown);
        for (auto* row : {page.toggleRow(), page.talkRow()})
            if (row->detailLabel()->text().contains("stands in"))
                promises.push_back("row: " + row->detailLabel()->text().toStdString());
    });

    struct Case {
        const char* name;
        void (KWinSession::*kill)();
        const char* restarted;
    };
    const Case cases[] = {{"front end", &KWinSession::killPortal, KWinSession::portalName},
                          {"KDE's back end", &KWinSession::killBackEnd, KWinSession::backEndName}};
    int settled = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        promises.clear();
        (plasma->*c.kill)();
        ASSERT_TRUE(settles(++settled)) << "the shortcuts were not bound again";
        EXPECT_TRUE(plasma->running(c.restarted));
        EXPECT_TRUE(promises.empty()) << promises.front();
        EXPECT_EQ(footer(), "Ctrl+Alt+Space toggle · hold Ctrl+Alt+D to dictate");
        expectOneEntryHolding("Ctrl+Alt+Space", "Ctrl+Alt+D");
        theChordOpensAndClosesThePanel();
    }
    quit();
}

// The desktop takes the keys it holds before any window sees them, so a recorder never hears
// them: the desktop's press of its shortcut is what tells that the user pressed them.
TEST_F(Plasma, ARecorderSaysWhenTheDesktopHoldsTheChordPressedAndFollowsItsSettings) {
    AppModel& model = *launch().model();
    auto* page = openShortcutSettings();
    ASSERT_TRUE(page);
    auto* settingsWindow = shell->settingsWindow();
    const auto toggleCaption = [&] { return page->toggleRow()->detailLabel()->text().toStdString(); };
    QDir().mkpath(QUIBO_BINARY_DIR "/renders");

    // The dictation chord pressed in the row that opens Quibo: the desktop keeps it, dictation
    // does not start, and the row says where the chord is changed.
    page->toggleRecorder()->start();
    plasma->chord(ctrlAltD);
    ASSERT_TRUE(waitUntil([&] { return toggleCaption().find("Ctrl+Alt+D") != std::string::npos; }))
        << "the row said nothing: " << toggleCaption();
    EXPECT_EQ(toggleCaption(),
              "The desktop holds Ctrl+Alt+D for dictation. Press another chord, or change it in the desktop's "
              "shortcut settings.");
    EXPECT_TRUE(page->toggleRecorder()->isRecording());
    testing::runEventsFor(300);
    EXPECT_EQ(model.voice().state().kind, VoiceController::State::Kind::idle) << "dictation started";
    testing::runEventsFor(100);  // the caption laid out
    settingsWindow->grab().save(QUIBO_BINARY_DIR "/renders/plasma-shortcuts-held.png");

    // The row's own keys: as recording the chord it shows, nothing changes.
    plasma->chord(ctrlAltSpace);
    ASSERT_TRUE(waitUntil([&] { return !page->toggleRecorder()->isRecording(); }));
    EXPECT_EQ(Preferences::toggleShortcut(), Shortcut::defaultToggle());
    EXPECT_FALSE(model.isExpanded());
    EXPECT_EQ(toggleCaption(), "Bound by the desktop.");

    // The keys changed in the desktop's own settings are the desktop's, not kept from before.
    plasma->setDesktopShortcut("quibo", PortalHotKeys::toggleID, QKeySequence("Ctrl+Alt+Q"));
    ASSERT_TRUE(waitUntil([&] { return page->toggleRecorder()->title() == "Ctrl+Alt+Q"; }));
    EXPECT_EQ(toggleCaption(), "Bound by the desktop.");
    plasma->setDesktopShortcut("quibo", PortalHotKeys::toggleID, QKeySequence("Ctrl+Alt+Space"));
    ASSERT_TRUE(waitUntil([&] { return page->toggleRecorder()->title() == "Ctrl+Alt+Space"; }));

    settingsWindow->close();
    quit();
}

}  // namespace
}  // namespace quibo
