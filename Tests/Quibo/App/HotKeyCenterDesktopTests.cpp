/*
 * Checks the global hot keys against a real X server: xdotool presses chords, the center's
 * callbacks append to one list of events, and the tests compare that list with what should have
 * been heard. A second X client plays the rival program, either holding a chord so that
 * registration is refused or trying to take one to prove that it was released. Each test starts
 * with a fresh center and an empty list.
 */
#include "App/HotKeyCenter.hpp"

#include "DesktopTesting.hpp"
#include "EventLoopWaiting.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QLineEdit>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

namespace quibo {
namespace {

using testing::xdotool;
using Action = HotKeyCenter::Action;

const Shortcut ctrlAltD = Shortcut::defaultPushToTalk();
const Shortcut ctrlAltSpace = Shortcut::defaultToggle();
const Shortcut ctrlAltK{40, Shortcut::control | Shortcut::option};
// Key code 96 is F5, and the command modifier answers to Super on this keyboard, as the chord
// pressed in the matching test shows.
const Shortcut ctrlShiftSuperF5{96, Shortcut::control | Shortcut::shift | Shortcut::command};

// Another program on the same display, holding a chord of its own.
class OtherClient {
public:
    // Grabs belong to a connection, so this client needs its own to count as another program to
    // the server.
    OtherClient() : connection_(xcb_connect(testing::desktop->display().toLatin1().constData(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    // Closing the connection releases its grabs. A temporary such as OtherClient().grab(' ')
    // therefore holds the chord just until the end of the statement and does not disturb later
    // steps.
    ~OtherClient() { xcb_disconnect(connection_); }

    // True when the server let it have Ctrl+Alt+<keysym>.
    bool grab(xcb_keysym_t keysym) {
        auto* symbols = xcb_key_symbols_alloc(connection_);
        auto* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        // The checked request waits for the server's verdict: null means granted, and an error
        // comes back when another client already holds the same key and modifiers.
        auto* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(codes);
        xcb_key_symbols_free(symbols);
        free(error);
        return !error;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

class HotKeys : public ::testing::Test {
protected:
    void SetUp() override {
        center = std::make_unique<HotKeyCenter>();
        // Presses and releases go into one list in order of arrival, so a test can check their
        // sequence as well as their number.
        center->setOnPress([this](Action action) { events.push_back({true, action}); });
        center->setOnRelease([this](Action action) { events.push_back({false, action}); });
    }

    struct Event {
        bool press;
        Action action;
        bool operator==(const Event&) const = default;
        // Lets a failed comparison print readable events instead of raw bytes.
        friend void PrintTo(const Event& event, std::ostream* os) {
            *os << (event.press ? "press " : "release ") << static_cast<int>(event.action);
        }
    };

    // Waits until `count` events have arrived, then a little longer for any that should not.
    bool receive(std::size_t count) {
        // Reaching the count is not enough, since surplus events matter too: with a count of 2, a
        // third event during the next 150 ms makes the result false. Events already in the list
        // count, so tests clear it between rounds.
        bool arrived = testing::waitUntil([&] { return events.size() >= count; });
        testing::runEventsFor(150);
        return arrived && events.size() == count;
    }

    std::unique_ptr<HotKeyCenter> center;
    std::vector<Event> events;
};

TEST_F(HotKeys, HeldChordGivesOnePressAndOneReleaseWhateverTheLocks) {
    ASSERT_TRUE(center->registerShortcut(Action::pushToTalk, ctrlAltD));
    for (const char* lock : {"", "Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        events.clear();
        // A tap switches the lock on, and the same tap at the end of the round switches it off, so
        // that Num Lock is tested without Caps Lock. X reports locks as modifiers, so a grab of
        // the bare chord would miss these presses.
        if (*lock) xdotool({"key", lock});
        // Held for a second: the server repeats the key meanwhile.
        xdotool({"keydown", "ctrl+alt+d", "sleep", "1", "keyup", "d", "keyup", "ctrl+alt"});
        // Key repeat produces further events during the second the chord is held; exactly two here
        // means that they were not passed on.
        EXPECT_TRUE(receive(2));
        EXPECT_EQ(events, (std::vector<Event>{{true, Action::pushToTalk}, {false, Action::pushToTalk}}));
        if (*lock) xdotool({"key", lock});
    }
}

TEST_F(HotKeys, ChordsArriveWhileTheProgramsOwnWindowHasTheKeyboardAndNeverReachIt) {
    QLineEdit field;
    field.setWindowTitle("Quibo field");
    field.show();
    field.activateWindow();
    // The field must really have the keyboard before any key is sent, or its staying empty would
    // prove nothing.
    ASSERT_TRUE(testing::waitUntil([&] { return field.isActiveWindow() && field.hasFocus(); }));
    ASSERT_TRUE(center->registerShortcut(Action::toggle, ctrlAltSpace));
    ASSERT_TRUE(center->registerShortcut(Action::pushToTalk, ctrlAltD));

    xdotool({"key", "ctrl+alt+space", "keydown", "ctrl+alt+d", "sleep", "1", "keyup", "d", "keyup", "ctrl+alt"});
    EXPECT_TRUE(receive(4));
    EXPECT_EQ(events, (std::vector<Event>{{true, Action::toggle},
                                          {false, Action::toggle},
                                          {true, Action::pushToTalk},
                                          {false, Action::pushToTalk}}));
    // The release was heard: the next press is a press, not a repeat of a chord still held.
    events.clear();
    xdotool({"key", "ctrl+alt+d"});
    EXPECT_TRUE(receive(2));
    EXPECT_EQ(field.text(), "");
}

TEST_F(HotKeys, EachActionHearsOnlyItsOwnChordAndModifiersMustMatch) {
    ASSERT_TRUE(center->registerShortcut(Action::toggle, ctrlAltSpace));
    ASSERT_TRUE(center->registerShortcut(Action::pushToTalk, ctrlShiftSuperF5));
    // Three chords are sent but four events expected: Ctrl+Space lacks Alt and must stay silent,
    // and the other two give a press and a release each.
    xdotool({"key", "ctrl+space", "key", "ctrl+alt+space", "key", "ctrl+shift+super+F5"});
    EXPECT_TRUE(receive(4));
    EXPECT_EQ(events, (std::vector<Event>{{true, Action::toggle},
                                          {false, Action::toggle},
                                          {true, Action::pushToTalk},
                                          {false, Action::pushToTalk}}));
}

TEST_F(HotKeys, ReRegisteringMovesTheActionToTheNewChord) {
    ASSERT_TRUE(center->registerShortcut(Action::toggle, ctrlAltSpace));
    ASSERT_TRUE(center->registerShortcut(Action::toggle, ctrlAltK));
    EXPECT_EQ(center->registered(Action::toggle), ctrlAltK);
    // The center already holds this chord itself, which must not be mistaken for a conflict.
    EXPECT_TRUE(center->registerShortcut(Action::toggle, ctrlAltK)) << "the same chord again is kept";
    // The old chord is pressed first; were it still active, there would be four events instead of
    // two.
    xdotool({"key", "ctrl+alt+space", "key", "ctrl+alt+k"});
    EXPECT_TRUE(receive(2));
    EXPECT_EQ(events, (std::vector<Event>{{true, Action::toggle}, {false, Action::toggle}}));
    EXPECT_TRUE(OtherClient().grab(' ')) << "the old chord was given up";
}

TEST_F(HotKeys, ChordTakenByAnotherProgramIsRefusedAndTheOldChordKeepsWorking) {
    OtherClient other;
    // The rival takes its chord first, since the server gives it to whoever asks first. It stays
    // in scope to the end, so the chord remains taken.
    ASSERT_TRUE(other.grab('k'));
    ASSERT_TRUE(center->registerShortcut(Action::pushToTalk, ctrlAltD));
    EXPECT_FALSE(center->registerShortcut(Action::pushToTalk, ctrlAltK));
    EXPECT_EQ(center->refusal(Action::pushToTalk), HotKeyCenter::Refusal::takenByAnotherProgram);
    // A refusal must leave the earlier registration in place, so a caller can go on with the old
    // chord after a failed change.
    EXPECT_EQ(center->registered(Action::pushToTalk), ctrlAltD);
    // Here the conflict lies within the center: the chord is held for the other action, and the
    // reason given differs from that for a foreign program.
    EXPECT_FALSE(center->registerShortcut(Action::toggle, ctrlAltD)) << "one chord, one action";
    EXPECT_EQ(center->refusal(Action::toggle), HotKeyCenter::Refusal::takenByOtherAction);
    EXPECT_FALSE(center->registered(Action::toggle));
    xdotool({"key", "ctrl+alt+d"});
    EXPECT_TRUE(receive(2));
    EXPECT_EQ(events, (std::vector<Event>{{true, Action::pushToTalk}, {false, Action::pushToTalk}}));
}

TEST_F(HotKeys, KeysOutsideTheTableAreRefused) {
    // Key code 50 has no entry in the center's key table, so it is refused for the key itself,
    // whoever holds the chord.
    EXPECT_FALSE(center->registerShortcut(Action::toggle, Shortcut{50, Shortcut::control}));
    EXPECT_EQ(center->refusal(Action::toggle), HotKeyCenter::Refusal::keyNotOnKeyboard);
    ASSERT_TRUE(center->registerShortcut(Action::toggle, ctrlAltSpace));
    EXPECT_FALSE(center->refusal(Action::toggle)) << "a registration that succeeds clears the reason";
}

TEST_F(HotKeys, DestroyingTheCenterGivesEveryChordBack) {
    ASSERT_TRUE(center->registerShortcut(Action::toggle, ctrlAltSpace));
    ASSERT_TRUE(center->registerShortcut(Action::pushToTalk, ctrlAltD));
    center->unregisterAll();
    // The second call finds nothing registered and must do no harm.
    center->unregisterAll();
    EXPECT_TRUE(OtherClient().grab(' '));
    // The center stays usable after giving up its chords. This new one is left registered, so that
    // the destructor has something to release.
    ASSERT_TRUE(center->registerShortcut(Action::pushToTalk, ctrlAltK));
    center.reset();
    EXPECT_TRUE(OtherClient().grab('k'));
}

}  // namespace
}  // namespace quibo
