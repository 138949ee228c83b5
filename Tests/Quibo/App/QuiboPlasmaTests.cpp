// The built program on KDE Plasma 5.27 on Wayland (KWinSession, started by this file's main):
// kwin_wayland with XWayland, KDE's shortcut daemon holding Quibo's chords through the desktop
// portal, an X11 terminal and a native Wayland one beside it, and every key and click sent
// through the compositor's own fake input. Which program has the keyboard is read from what the
// terminals receive when a letter is typed.

#include "EventLoopWaiting.hpp"
#include "KWinSession.hpp"
#include "TemporaryFolder.hpp"
#include "TypedTerminals.hpp"
#include "XWindows.hpp"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace quibo::testing {
extern KWinSession* plasma;
}

namespace quibo {
namespace {

namespace fs = std::filesystem;
using testing::KWinSession;
using testing::plasma;
using testing::waitUntil;

const char* const quiboProgram = QUIBO_BINARY_DIR "/bin/quibo";

// Where things are on the 1280 × 800 screen: the pill hangs at the top centre, KDE opens the
// Wayland terminal in the middle, the X11 one sits at the bottom left, and the bottom right is
// the empty desktop.
const QPoint pill{640, 21}, waylandTerminal{640, 400}, xterm{100, 600}, emptyDesktop{1100, 700};

class PlasmaDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plasma) GTEST_SKIP() << "KDE Plasma's Wayland session is not installed (scripts/test.sh installs it)";
        if (!fs::exists(quiboProgram)) GTEST_SKIP() << "the program is not built";
        x = std::make_unique<testing::XWindows>(plasma->display());
        terminals = std::make_unique<testing::TypedTerminals>(
            folder.path(),
            [](const QString& program, const QStringList& arguments) -> QProcess& {
                return plasma->launch(program, arguments);
            },
            [](const std::string& letters) { plasma->type(letters); });
    }
    void TearDown() override {
        if (HasFailure() && quibo) std::cerr << quibo->readAll().toStdString();
        terminals.reset();
        x.reset();
        plasma->endPrograms();
        // The desktop lets go of Quibo's chords once its session has gone with it.
        waitUntil([] { return !plasma->desktopEntryActive("quibo"); });
    }

    QProcess& startQuibo() {
        auto environment = plasma->environment();
        environment.insert("LUMENO_SUPPORT_DIR", QString::fromStdString((folder / "support").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
        // Nothing may reach the network: a model download would go here and fail at once.
        environment.insert("HF_ENDPOINT", "http://127.0.0.1:9");
        return plasma->launch(quiboProgram, {}, environment);
    }

    // The pill on screen with the desktop holding its chords, an X11 terminal, and a native
    // Wayland terminal with the keyboard, where every test begins.
    void startQuiboBesideTerminals() {
        quibo = &startQuibo();
        ASSERT_TRUE(waitUntil([&] { return x->pillShown() && plasma->desktopEntryActive("quibo"); }))
            << "the pill did not show, or the desktop holds no chords for it";
        terminals->start("xterm", "40x10+0+500");
        terminals->start("wayland");
        ASSERT_TRUE(waitUntil([&] { return keyboardOwner() == "wayland"; }))
            << "the Wayland terminal never had the keyboard";
    }
    std::string keyboardOwner() { return terminals->keyboardOwner(); }

    void toggleChord() { plasma->chord({KWinSession::ctrl, KWinSession::alt, KWinSession::space}); }
    void clickAt(QPoint at) { plasma->clickAt(at.x(), at.y()); }

    TemporaryFolder folder;
    std::unique_ptr<testing::XWindows> x;
    std::unique_ptr<testing::TypedTerminals> terminals;
    QProcess* quibo = nullptr;
};

TEST_F(PlasmaDesktop, ClosingThePanelByItsKeysOrTheDesktopGivesTheKeyboardBackToTheNativeWaylandProgram) {
    startQuiboBesideTerminals();
    if (HasFatalFailure()) return;
    // The desktop holds the chord, so it opens the panel from a native Wayland program too, as a
    // click on the pill and a second start of quibo (a custom shortcut's way) do.
    struct Way {
        const char* open;
        const char* close;
    };
    const Way ways[] = {{"click", "escape"}, {"chord", "chord"}, {"second start", "desktop click"}, {"chord", "escape"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string("opened by ") + way.open + ", closed by " + way.close);
        if (std::string(way.open) == "click") {
            clickAt(pill);
        } else if (std::string(way.open) == "chord") {
            toggleChord();
        } else {
            QProcess& second = startQuibo();
            ASSERT_TRUE(second.waitForFinished(30000)) << "the second start kept running";
        }
        ASSERT_TRUE(waitUntil([&] { return x->panelActive(); })) << "the panel did not open with the keyboard";
        if (std::string(way.close) == "escape") plasma->chord({KWinSession::escape});
        else if (std::string(way.close) == "chord") toggleChord();
        else clickAt(emptyDesktop);
        ASSERT_TRUE(waitUntil([&] { return x->pillShown(); })) << "the panel did not close";
        EXPECT_EQ(keyboardOwner(), "wayland") << "the keyboard did not go back to the Wayland terminal";
    }
}

TEST_F(PlasmaDesktop, ClosingThePanelAfterTheX11ProgramItWasOpenedFromEndedGivesTheKeyboardToTheOneUsedBefore) {
    startQuiboBesideTerminals();
    if (HasFatalFailure()) return;
    clickAt(xterm);
    ASSERT_TRUE(waitUntil([&] { return keyboardOwner() == "xterm"; }));
    toggleChord();
    ASSERT_TRUE(waitUntil([&] { return x->panelActive(); }));
    terminals->process("xterm").terminate();
    ASSERT_TRUE(terminals->process("xterm").waitForFinished(10000));
    plasma->chord({KWinSession::escape});
    ASSERT_TRUE(waitUntil([&] { return x->pillShown(); }));
    EXPECT_EQ(keyboardOwner(), "wayland");
}

TEST_F(PlasmaDesktop, AClickOnAnotherWindowClosesThePanelAndTheKeyboardStaysWhereTheUserPutIt) {
    startQuiboBesideTerminals();
    if (HasFatalFailure()) return;
    struct Move {
        const char* from;
        QPoint fromAt;
        const char* to;
        QPoint toAt;
    };
    for (const Move& move : {Move{"xterm", xterm, "wayland", waylandTerminal}, Move{"wayland", waylandTerminal, "xterm", xterm}}) {
        SCOPED_TRACE(std::string("opened from ") + move.from + ", clicked " + move.to);
        clickAt(move.fromAt);
        ASSERT_TRUE(waitUntil([&] { return keyboardOwner() == move.from; }));
        toggleChord();
        ASSERT_TRUE(waitUntil([&] { return x->panelActive(); }));
        clickAt(move.toAt);
        ASSERT_TRUE(waitUntil([&] { return x->pillShown(); })) << "the panel stayed open";
        EXPECT_EQ(keyboardOwner(), move.to);
    }
}

}  // namespace
}  // namespace quibo
