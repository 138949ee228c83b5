#include "App/PortalHotKeys.hpp"

#include "DesktopPortal.hpp"
#include "EventLoopWaiting.hpp"
#include "SessionBus.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quibo {
namespace {

using Action = HotKeyCenter::Action;
using Binding = ShortcutBindings::Binding;
using Holder = ShortcutBindings::Holder;
using testing::DesktopPortal;
using testing::waitUntil;

const Shortcut ctrlAltK{40, Shortcut::control | Shortcut::option};

struct Event {
    bool press;
    Action action;
    bool operator==(const Event&) const = default;
    friend void PrintTo(const Event& event, std::ostream* os) {
        *os << (event.press ? "press " : "release ") << static_cast<int>(event.action);
    }
};
const Event pressToggle{true, Action::toggle}, releaseToggle{false, Action::toggle};
const Event pressTalk{true, Action::pushToTalk}, releaseTalk{false, Action::pushToTalk};

class PortalHotKeysTest : public ::testing::Test {
protected:
    // Shortcut keys on the private bus, with the mode decided.
    PortalHotKeys& decided() {
        keys.reset();
        keys = std::make_unique<PortalHotKeys>(bus.address(), bindings, keyGrabs);
        keys->setOnPress([this](Action action) { events.push_back({true, action}); });
        keys->setOnRelease([this](Action action) { events.push_back({false, action}); });
        keys->setOnRefused([this](const std::string& text) { banners.push_back(text); });
        decisions = 0;
        keys->start([this] { ++decisions; });
        EXPECT_TRUE(waitUntil([&] { return decisions == 1; }));
        return *keys;
    }

    // Binds both default chords and waits until the desktop has answered.
    void bindDefaults() {
        keys->registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
        ASSERT_TRUE(waitUntil([&] {
            return bindings.toggle().state != Binding::State::waiting &&
                   bindings.pushToTalk().state != Binding::State::waiting;
        }));
    }

    // Sends the back end's commands, then waits until `count` events have arrived and a moment
    // longer for any that should not.
    bool receive(DesktopPortal& portal, const std::vector<std::string>& commands, std::size_t count) {
        for (const auto& command : commands) portal.command(command);
        const bool arrived = waitUntil([&] { return events.size() >= count; });
        testing::runEventsFor(150);
        return arrived && events.size() == count;
    }

    testing::SessionBus bus;
    ShortcutBindings bindings;
    // No X display here: the grabs that stand in for unbound chords are refused.
    HotKeyCenter keyGrabs;
    std::unique_ptr<PortalHotKeys> keys;
    std::vector<Event> events;
    std::vector<std::string> banners;
    // How often the mode was decided.
    int decisions = 0;
};

TEST(PortalHotKeysSession, WaylandIsToldByTheDisplayOrTheSessionType) {
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        bool wayland;
    };
    const Case cases[] = {
        {"wayland-0", nullptr, true}, {nullptr, "wayland", true}, {"", "x11", false}, {nullptr, nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.waylandDisplay ? c.waylandDisplay : "-") + " " + (c.sessionType ? c.sessionType : "-"));
        c.waylandDisplay ? ::setenv("WAYLAND_DISPLAY", c.waylandDisplay, 1) : ::unsetenv("WAYLAND_DISPLAY");
        c.sessionType ? ::setenv("XDG_SESSION_TYPE", c.sessionType, 1) : ::unsetenv("XDG_SESSION_TYPE");
        EXPECT_EQ(PortalHotKeys::isWaylandSession(), c.wayland);
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
}

TEST(PortalHotKeysSession, TriggersAreWrittenInTheShortcutsSyntax) {
    struct Case {
        Shortcut chord;
        std::optional<QString> trigger;
    };
    const Case cases[] = {
        {Shortcut::defaultToggle(), "CTRL+ALT+space"},
        {Shortcut::defaultPushToTalk(), "CTRL+ALT+d"},
        {{40, Shortcut::control | Shortcut::option | Shortcut::shift | Shortcut::command}, "CTRL+ALT+SHIFT+LOGO+k"},
        {{96, Shortcut::command}, "LOGO+F5"},
        {{43, Shortcut::control}, "CTRL+comma"},
        {{18, Shortcut::option}, "ALT+1"},
        {{36, Shortcut::control}, "CTRL+Return"},
        {{50, Shortcut::control}, std::nullopt},  // no key of the table: the desktop chooses
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord.display());
        EXPECT_EQ(GlobalShortcutsPortal::trigger(c.chord), c.trigger);
    }
}

TEST_F(PortalHotKeysTest, BothChordsAreOfferedAndTheTabShowsWhatTheDesktopBound) {
    DesktopPortal portal(bus.address());
    // A desktop describes the keys in its own words.
    portal.command("trigger toggle Ctrl+Alt+Space");
    portal.command("trigger push-to-talk Meta+D");
    EXPECT_EQ(decided().mode(), PortalHotKeys::Mode::portal);
    EXPECT_EQ(bindings.holder(), Holder::desktop);

    keys->registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
    EXPECT_EQ(bindings.toggle(), Binding::waiting("Ctrl+Alt+Space"));
    ASSERT_TRUE(waitUntil([&] { return bindings.pushToTalk().state != Binding::State::waiting; }));
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Space"));
    // What the desktop bound, not what was offered; nothing says it kept keys against the user's
    // choice, as no chord was recorded.
    EXPECT_EQ(bindings.pushToTalk(), Binding::bound("Meta+D"));
    EXPECT_TRUE(banners.empty());

    // Offered at the session's opening, where some desktops read them, and bound after, as
    // this desktop named none in its answer.
    const auto offered = nlohmann::json::parse(R"([
        {"id": "toggle", "description": "Open or collapse Quibo", "preferred_trigger": "CTRL+ALT+space"},
        {"id": "push-to-talk", "description": "Hold to dictate", "preferred_trigger": "CTRL+ALT+d"}])");
    ASSERT_EQ(portal.sessions().size(), 1u);
    EXPECT_EQ(portal.sessions()[0]["shortcuts"], offered);
    ASSERT_EQ(portal.binds().size(), 1u);
    EXPECT_EQ(portal.binds()[0]["shortcuts"], offered);

    // The user rebinds one in the desktop's own settings, or unbinds it there: no banner, and
    // those keys are the user's, not ones the desktop kept.
    portal.command("change toggle Ctrl+Alt+Q");
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle() == Binding::bound("Ctrl+Alt+Q"); }));
    portal.command("change push-to-talk");
    ASSERT_TRUE(waitUntil([&] { return bindings.pushToTalk() == Binding::unbound(); }));
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Q"));
    EXPECT_TRUE(banners.empty());
}

TEST_F(PortalHotKeysTest, ActivatedIsThePressAndDeactivatedTheRelease) {
    DesktopPortal portal(bus.address());
    decided();
    bindDefaults();

    // A press repeated while held, and a release with no press, count for nothing.
    EXPECT_TRUE(receive(portal, {"press push-to-talk", "press push-to-talk", "release push-to-talk", "release toggle",
                                 "press toggle", "release toggle"},
                        4));
    EXPECT_EQ(events, (std::vector<Event>{pressTalk, releaseTalk, pressToggle, releaseToggle}));

    // A new chord is offered in a session opened again under the same name, which the desktop
    // names its entry after; one held at that moment is released, so that dictation stops and
    // the next press is no repeat.
    events.clear();
    ASSERT_TRUE(receive(portal, {"press push-to-talk"}, 1));
    keys->registerShortcuts(ctrlAltK, Shortcut::defaultPushToTalk(), true);
    EXPECT_EQ(events, (std::vector<Event>{pressTalk, releaseTalk}));
    ASSERT_TRUE(waitUntil([&] { return portal.binds().size() == 2; }));
    EXPECT_EQ(portal.binds()[1]["session"], portal.binds()[0]["session"]);
    EXPECT_TRUE(QString::fromStdString(portal.binds()[0]["session"]).endsWith("/quibo"));
    EXPECT_EQ(portal.binds()[1]["shortcuts"][0]["preferred_trigger"], "CTRL+ALT+k");
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle() == Binding::bound("CTRL+ALT+k"); }));
    EXPECT_TRUE(receive(portal, {"press push-to-talk", "release push-to-talk"}, 4));
    EXPECT_EQ(events.back(), releaseTalk);

    // Given back at quit: nothing more is reported.
    keys->unregisterAll();
    EXPECT_TRUE(receive(portal, {"press toggle"}, 4));
}

TEST_F(PortalHotKeysTest, ADesktopThatReadsTheChordsAtTheOpeningIsAskedToBindOnlyAChordItDidNotTake) {
    DesktopPortal portal(bus.address());
    portal.command("read-at-create");
    portal.command("trigger toggle Ctrl+Alt+Space");
    portal.command("trigger push-to-talk Ctrl+Alt+D");
    decided();
    bindDefaults();
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Space"));
    EXPECT_EQ(bindings.pushToTalk(), Binding::bound("Ctrl+Alt+D"));
    // A start, or a restart, asks nothing more: such a desktop's bind opens its settings.
    keys->registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
    ASSERT_TRUE(waitUntil([&] { return portal.sessions().size() == 2; }));
    testing::runEventsFor(150);
    EXPECT_TRUE(portal.binds().empty());

    // A chord just recorded that the desktop does not hold (it kept its keys) is asked for.
    keys->registerShortcuts(ctrlAltK, Shortcut::defaultPushToTalk(), true);
    ASSERT_TRUE(waitUntil([&] { return portal.binds().size() == 1; }));
    EXPECT_EQ(portal.binds()[0]["shortcuts"][0]["preferred_trigger"], "CTRL+ALT+k");
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle().state == Binding::State::bound; }));
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Space", true)) << "the keys it kept, and that they are others";
    // Still kept in the next session, until the user changes them in the desktop's settings.
    portal.command("close-session");
    ASSERT_TRUE(waitUntil([&] { return portal.sessions().size() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle().state == Binding::State::bound; }));
    EXPECT_EQ(bindings.toggle(), Binding::bound("Ctrl+Alt+Space", true));
    portal.command("change toggle Ctrl+Alt+Q");
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle() == Binding::bound("Ctrl+Alt+Q"); }));
    portal.command("trigger toggle Ctrl+Alt+Q");

    // One it takes needs no bind.
    portal.command("trigger push-to-talk CTRL+ALT+j");
    keys->registerShortcuts(ctrlAltK, {38, Shortcut::control | Shortcut::option}, true);
    ASSERT_TRUE(waitUntil([&] { return portal.sessions().size() == 5 && bindings.pushToTalk().state == Binding::State::bound; }));
    testing::runEventsFor(150);
    EXPECT_EQ(portal.binds().size(), 1u);
    EXPECT_EQ(bindings.pushToTalk(), Binding::bound("CTRL+ALT+j"));
}

TEST_F(PortalHotKeysTest, ASessionTheDesktopEndsOrAPortalRestartedIsOpenedAgainUnderTheSameName) {
    DesktopPortal portal(bus.address());
    decided();
    bindDefaults();
    ASSERT_TRUE(receive(portal, {"press toggle", "release toggle"}, 2));

    portal.command("close-session");
    ASSERT_TRUE(waitUntil([&] { return portal.binds().size() == 2; })) << "not bound again";
    EXPECT_EQ(portal.sessions()[1]["session"], portal.sessions()[0]["session"]);
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle().state == Binding::State::bound; }));
    EXPECT_TRUE(receive(portal, {"press toggle", "release toggle"}, 4));

    // A held chord goes up with the portal that held it.
    ASSERT_TRUE(receive(portal, {"press push-to-talk"}, 5));
    portal.restartFrontEnd();
    ASSERT_TRUE(waitUntil([&] { return portal.binds().size() == 3; })) << "not bound again";
    EXPECT_EQ(events[5], releaseTalk);
    const QString renewed = QString::fromStdString(portal.sessions()[2]["session"]);
    EXPECT_TRUE(renewed.endsWith("/quibo")) << renewed.toStdString();
    EXPECT_NE(portal.sessions()[2]["session"], portal.sessions()[0]["session"])
        << "the old portal's handle stays taken on a desktop that kept its session";
    ASSERT_TRUE(waitUntil([&] { return bindings.toggle().state == Binding::State::bound; }));
    EXPECT_TRUE(receive(portal, {"press toggle", "release toggle"}, 8));
    EXPECT_EQ(events.back(), releaseToggle);
    EXPECT_TRUE(banners.empty());
}

TEST_F(PortalHotKeysTest, ABindingThatFailsOrBindsNoKeysIsReportedWithItsReason) {
    struct Case {
        const char* command;
        Binding toggle;
        Binding pushToTalk;
        std::string banner;
    };
    const Binding cancelled = Binding::failed("Not set: the desktop's shortcut dialog was cancelled.");
    const Binding refused = Binding::failed("Not set: the desktop refused it.");
    const Case cases[] = {
        {"answer 1", cancelled, cancelled,
         "Quibo's shortcuts were not set: the desktop's shortcut dialog was cancelled. Record one in Settings to be "
         "asked again."},
        {"answer 2", refused, refused,
         "The desktop refused Quibo's shortcuts. Record one in Settings to be asked again."},
        {"fail", refused, refused, "The desktop refused Quibo's shortcuts. Record one in Settings to be asked again."},
        {"trigger push-to-talk", Binding::bound("CTRL+ALT+space"), Binding::unbound(),
         "The desktop bound no keys to the dictation shortcut Ctrl+Alt+D. Choose another in Settings, or set one in "
         "the desktop's shortcut settings."},
        {"trigger toggle", Binding::unbound(), Binding::bound("CTRL+ALT+d"),
         "The desktop bound no keys to the shortcut Ctrl+Alt+Space. Choose another in Settings, or set one in the "
         "desktop's shortcut settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        banners.clear();
        DesktopPortal portal(bus.address());
        portal.command(c.command);
        decided();
        bindDefaults();
        EXPECT_EQ(bindings.toggle(), c.toggle);
        EXPECT_EQ(bindings.pushToTalk(), c.pushToTalk);
        EXPECT_EQ(banners, std::vector<std::string>{c.banner});
    }
}

TEST_F(PortalHotKeysTest, AServiceThatFailsOnTheBusIsNamedInTheBanner) {
    // The portal itself is gone between the question and the binding. Whether the bind's error
    // or the portal's leaving reaches Quibo first, the failure is named once; the rows may go on
    // to say that the service stopped.
    std::optional<DesktopPortal> portal(std::in_place, bus.address());
    decided();
    portal.reset();
    keys->registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
    ASSERT_TRUE(waitUntil([&] { return !banners.empty(); }));
    testing::runEventsFor(150);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].rfind("The desktop's shortcut service could not set Quibo's shortcuts: ", 0), 0u)
        << banners[0];
    EXPECT_EQ(bindings.toggle().state, Binding::State::failed);
    EXPECT_EQ(bindings.toggle().text.rfind("Not set: the desktop's shortcut service ", 0), 0u)
        << bindings.toggle().text;
}

TEST_F(PortalHotKeysTest, WithoutTheDesktopsShortcutServiceTheKeyGrabsStayInCharge) {
    struct Case {
        const char* name;
        std::optional<DesktopPortal::Options> portal;
    };
    const Case cases[] = {{"no portal", std::nullopt}, {"a portal without global shortcuts", {{false}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DesktopPortal> portal;
        if (c.portal) portal.emplace(bus.address(), *c.portal);
        bindings.setHolder(Holder::keyGrabs);
        EXPECT_EQ(decided().mode(), PortalHotKeys::Mode::keyGrabs);
        EXPECT_EQ(bindings.holder(), Holder::keyGrabsUnderWayland);
        keys->registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
        EXPECT_EQ(bindings.toggle(), Binding{}) << "nothing offered";
    }
}

// The keys the desktop holds never reach a shortcut recorder; the desktop presses its shortcut
// instead, which must start nothing while the recorder listens, nor after it, until released.
TEST_F(PortalHotKeysTest, WhileARecorderListensTheDesktopsPressesOnlySayWhichShortcutsKeysWerePressed) {
    DesktopPortal portal(bus.address());
    decided();
    bindDefaults();
    std::vector<ShortcutBindings::Role> heard;
    QObject::connect(&bindings, &ShortcutBindings::desktopPressed,
                     [&](ShortcutBindings::Role role) { heard.push_back(role); });

    keys->setRecording(true);
    portal.command("press push-to-talk");
    portal.command("press push-to-talk");  // the desktop repeats a held chord
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0], ShortcutBindings::Role::pushToTalk);
    portal.command("press toggle");
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], ShortcutBindings::Role::toggle);
    // The recorder stops at its own shortcut's keys; they are still held, and repeated.
    keys->setRecording(false);
    EXPECT_TRUE(receive(portal, {"press toggle", "release toggle", "release push-to-talk"}, 0));
    // Released, the next press is one.
    EXPECT_TRUE(receive(portal, {"press toggle", "release toggle"}, 2));
    EXPECT_EQ(events, (std::vector<Event>{pressToggle, releaseToggle}));
    EXPECT_EQ(heard.size(), 2u);
}

// Where nothing can start the portal again (no D-Bus activation for it here), the chords stay
// unset and say why; until then, that it is being started again. No banner: nothing the user
// could record would help.
TEST_F(PortalHotKeysTest, APortalThatStopsAndCannotBeStartedAgainLeavesTheChordsUnsetAndSaysWhy) {
    std::optional<DesktopPortal> portal(std::in_place, bus.address());
    decided();
    bindDefaults();
    std::vector<std::string> reasons;
    QObject::connect(&bindings, &ShortcutBindings::changed, [&] {
        if (reasons.empty() || reasons.back() != bindings.toggle().text) reasons.push_back(bindings.toggle().text);
    });
    portal.reset();
    ASSERT_TRUE(waitUntil([&] { return reasons.size() == 2; })) << ::testing::PrintToString(reasons);
    testing::runEventsFor(150);
    EXPECT_EQ(reasons, (std::vector<std::string>{"Not set: the desktop's shortcut service stopped. Starting it again…",
                                                 "Not set: the desktop's shortcut service stopped."}));
    EXPECT_EQ(bindings.pushToTalk(), Binding::failed("Not set: the desktop's shortcut service stopped."));
    EXPECT_TRUE(banners.empty()) << banners.front();
}

// A GNOME user who also has KDE's portal installed: GNOME's back end has no global shortcuts, so
// the front end offers KDE's, which serves them only on KDE Plasma and opens no session here.
// The desktop then holds no shortcuts at all, as where the portal offers none: Quibo's grabs hold
// both chords, and nothing says the desktop refused them.
TEST_F(PortalHotKeysTest, AServiceThatOpensNoSessionLeavesTheKeyGrabsInChargeAsWithoutOne) {
    if (!DesktopPortal::kdeInstalled()) GTEST_SKIP() << "KDE's desktop portal is not installed";
    DesktopPortal portal(bus.address(), {.kdeBackEndOnGnome = true});
    EXPECT_EQ(decided().mode(), PortalHotKeys::Mode::portal) << "the front end offers KDE's global shortcuts";
    keys->registerShortcuts(Shortcut::defaultToggle(), Shortcut::defaultPushToTalk());
    ASSERT_TRUE(waitUntil([&] { return decisions == 2 || !banners.empty(); }));
    EXPECT_EQ(decisions, 2) << "the shell was not told to grab the chords itself";
    EXPECT_EQ(keys->mode(), PortalHotKeys::Mode::keyGrabs);
    EXPECT_EQ(bindings.holder(), Holder::keyGrabsUnderWayland);
    EXPECT_TRUE(banners.empty()) << banners.front();
}

}  // namespace
}  // namespace quibo
