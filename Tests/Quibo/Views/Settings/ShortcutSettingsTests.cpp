#include "Views/Settings/ShortcutSettings.hpp"

#include "ViewModels/Preferences.hpp"
#include "ViewModels/ShortcutBindings.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/Theme.hpp"

#include "RenderTesting.hpp"
#include "TemporaryFolder.hpp"
#include "WidgetEvents.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace quibo;

namespace {

class ShortcutSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Theme::setReduceMotionOverride(true);
        Preferences::setFilePath(folder / "preferences.json");
        page = std::make_unique<ShortcutSettings>([this] { heard.push_back("change"); ++changes; },
                                                  [this](bool recording) { heard.push_back(recording ? "listening" : "done"); });
        page->show();
        // Another window's field: while recording, typing must not reach it.
        elsewhere.show();
        elsewhere.setFocus();
    }
    void TearDown() override {
        page.reset();
        Preferences::setFilePath(std::nullopt);
        Theme::setReduceMotionOverride(std::nullopt);
    }

    // A key press as the application receives it, aimed at `target`; true when something took it.
    static bool key(QWidget* target, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}) {
        QKeyEvent override(QEvent::ShortcutOverride, qtKey, modifiers, text);
        override.ignore();
        QApplication::sendEvent(target, &override);
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
        QApplication::sendEvent(target, &release);
        return press.isAccepted();
    }

    static std::string label(ShortcutRecorder* recorder) { return recorder->title().toStdString(); }

    // The page as the settings window shows it, for a person to look at.
    void save(const char* name) {
        // Wrapped captions take their height once the page has been laid out at its width.
        // As tall as the window's page area, so that wrapped captions are laid out at their
        // height once the layout has run.
        page->resize(SettingsView::width - 2 * Theme::Space::xl, 400);
        QApplication::processEvents();
        QImage image(page->size(), QImage::Format_ARGB32);
        image.fill(Theme::background);
        QPainter(&image).drawImage(0, 0, quibo::testing::render(*page));
        EXPECT_TRUE(image.save(QStringLiteral(QUIBO_BINARY_DIR "/") + name)) << name;
    }

    TemporaryFolder folder;
    QLineEdit elsewhere;
    std::unique_ptr<ShortcutSettings> page;
    int changes = 0;
    // What the shell heard, in order.
    std::vector<std::string> heard;
};

}  // namespace

TEST_F(ShortcutSettingsTest, AFreshInstallShowsTheDefaultChordsWithoutStoringThem) {
    EXPECT_EQ(label(page->toggleRecorder()), "Ctrl+Alt+Space");
    EXPECT_EQ(label(page->talkRecorder()), "Ctrl+Alt+D");
    EXPECT_EQ(page->toggleRecorder()->toolTip(), "Click to record a new shortcut");
    EXPECT_GE(page->toggleRecorder()->width(), ShortcutRecorder::minimumWidth);
    EXPECT_TRUE(page->collapseToggle()->isChecked());
    EXPECT_FALSE(Preferences::value(Preferences::toggleShortcutKey).has_value());
    EXPECT_FALSE(Preferences::value(Preferences::pushToTalkShortcutKey).has_value());
}

TEST_F(ShortcutSettingsTest, RecordingSwallowsEveryKeyUntilAChordIsPressedThenStoresIt) {
    auto* talk = page->talkRecorder();
    quibo::testing::click(talk);
    ASSERT_TRUE(talk->isRecording());
    EXPECT_EQ(label(talk), "Press keys…");
    EXPECT_EQ(talk->toolTip(), "Press Escape to cancel");

    // A bare key, Shift with a key, and a modifier on its own: swallowed, and recording goes on.
    key(&elsewhere, Qt::Key_K, Qt::NoModifier, "k");
    key(&elsewhere, Qt::Key_K, Qt::ShiftModifier, "K");
    key(&elsewhere, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(talk->isRecording());
    EXPECT_EQ(elsewhere.text(), "");

    key(&elsewhere, Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier, "K");
    EXPECT_FALSE(talk->isRecording());
    EXPECT_EQ(label(talk), "Alt+Shift+K");
    EXPECT_EQ(Preferences::shortcut(Preferences::pushToTalkShortcutKey), (Shortcut{40, 0xA00}));
    EXPECT_FALSE(Preferences::value(Preferences::toggleShortcutKey).has_value());
    EXPECT_EQ(changes, 1);

    // Recording has ended: keys reach the field again.
    key(&elsewhere, Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(elsewhere.text(), "k");
}

TEST_F(ShortcutSettingsTest, EscapeCancelsWithOrWithoutModifiersAndIsNeverRecorded) {
    auto* toggle = page->toggleRecorder();
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                            Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}) {
        quibo::testing::click(toggle);
        ASSERT_TRUE(toggle->isRecording());
        key(&elsewhere, Qt::Key_Escape, modifiers);
        EXPECT_FALSE(toggle->isRecording());
        EXPECT_EQ(label(toggle), "Ctrl+Alt+Space");
    }
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(Preferences::value(Preferences::toggleShortcutKey).has_value());
}

TEST_F(ShortcutSettingsTest, RecordingTheChordAlreadyShownChangesNothing) {
    auto* toggle = page->toggleRecorder();
    quibo::testing::click(toggle);
    key(&elsewhere, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, " ");
    EXPECT_FALSE(toggle->isRecording());
    EXPECT_EQ(label(toggle), "Ctrl+Alt+Space");
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(Preferences::value(Preferences::toggleShortcutKey).has_value());
}

TEST_F(ShortcutSettingsTest, ASecondClickOrLeavingTheScreenCancelsAndReleasesTheKeyboard) {
    auto* toggle = page->toggleRecorder();
    quibo::testing::click(toggle);
    quibo::testing::click(toggle);
    EXPECT_FALSE(toggle->isRecording());

    quibo::testing::click(toggle);
    page->hide();  // the window closes
    EXPECT_FALSE(toggle->isRecording());
    page->show();

    quibo::testing::click(toggle);
    page.reset();  // another tab was chosen: the page goes with its recorders
    key(&elsewhere, Qt::Key_K, Qt::NoModifier, "k");
    EXPECT_EQ(elsewhere.text(), "k");
}

TEST_F(ShortcutSettingsTest, AChordTheOtherRowHoldsIsRefusedInItsRowAndRecordingGoesOn) {
    struct Case {
        const char* name;
        ShortcutRecorder* (ShortcutSettings::*recorder)() const;
        SettingsRow* (ShortcutSettings::*row)() const;
        int qtKey;
        const char* text;
        const char* refusal;
    };
    const Case cases[] = {
        {"dictation's chord in the toggle row", &ShortcutSettings::toggleRecorder, &ShortcutSettings::toggleRow,
         Qt::Key_D, "d", "Ctrl+Alt+D is already the dictation shortcut. Press another chord, or Escape to keep "
                         "Ctrl+Alt+Space."},
        {"the toggle's chord in the dictation row", &ShortcutSettings::talkRecorder, &ShortcutSettings::talkRow,
         Qt::Key_Space, " ", "Ctrl+Alt+Space already opens Quibo. Press another chord, or Escape to keep Ctrl+Alt+D."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* recorder = ((*page).*c.recorder)();
        auto* row = ((*page).*c.row)();
        quibo::testing::click(recorder);
        key(&elsewhere, c.qtKey, Qt::ControlModifier | Qt::AltModifier, c.text);
        EXPECT_TRUE(recorder->isRecording()) << "still listening for another chord";
        EXPECT_EQ(row->detailLabel()->text(), c.refusal);
        EXPECT_TRUE(row->detailLabel()->isVisibleTo(row));
        EXPECT_EQ(changes, 0);
        // The refusal goes with the recording.
        key(&elsewhere, Qt::Key_Escape);
        EXPECT_FALSE(row->detailLabel()->isVisibleTo(row));
    }
    EXPECT_FALSE(Preferences::value(Preferences::toggleShortcutKey).has_value());
    EXPECT_FALSE(Preferences::value(Preferences::pushToTalkShortcutKey).has_value());

    // Another chord after a refusal is recorded.
    quibo::testing::click(page->toggleRecorder());
    key(&elsewhere, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, "d");
    save("settings-shortcuts-refused.png");
    key(&elsewhere, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    EXPECT_EQ(label(page->toggleRecorder()), "Ctrl+Alt+K");
    EXPECT_FALSE(page->toggleRow()->detailLabel()->isVisibleTo(page->toggleRow()));
    EXPECT_EQ(changes, 1);
}

TEST_F(ShortcutSettingsTest, TheShellHearsWhenRecordingBeginsAndEndsAndOfTheNewChordBeforeItEnds) {
    // Both recorders listening count as one stretch of recording.
    quibo::testing::click(page->toggleRecorder());
    quibo::testing::click(page->talkRecorder());
    key(&elsewhere, Qt::Key_Escape);
    EXPECT_EQ(heard, (std::vector<std::string>{"listening"}));
    key(&elsewhere, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    EXPECT_EQ(heard, (std::vector<std::string>{"listening", "change", "done"}));

    heard.clear();
    quibo::testing::click(page->talkRecorder());
    page.reset();  // another tab was chosen while it listened
    EXPECT_EQ(heard, (std::vector<std::string>{"listening", "done"}));
}

TEST_F(ShortcutSettingsTest, TheCollapseSwitchIsStoredWithoutReRegisteringHotKeys) {
    quibo::testing::click(page->collapseToggle());
    EXPECT_FALSE(Preferences::collapseOnFocusLoss());
    EXPECT_EQ(Preferences::value("collapseOnFocusLoss"), nlohmann::json(false));
    EXPECT_EQ(changes, 0);
}

namespace {

// The page on a Wayland desktop, told by the shortcut bindings who holds the chords.
class ShortcutSettingsOnWaylandTest : public ShortcutSettingsTest {
protected:
    using Binding = ShortcutBindings::Binding;

    void SetUp() override {
        ShortcutSettingsTest::SetUp();
        page = std::make_unique<ShortcutSettings>([this] { ++changes; }, nullptr, &bindings);
        page->resize(SettingsView::width - 2 * Theme::Space::xl, page->sizeHint().height());
        page->show();
    }

    static std::string footnote(ShortcutSettings& page) {
        return page.shortcutsSection()->footnoteLabel()->text().toStdString();
    }
    static std::string detail(SettingsRow* row) {
        return row->detailLabel()->isVisibleTo(row) ? row->detailLabel()->text().toStdString() : "";
    }

    ShortcutBindings bindings;
};

}  // namespace

TEST_F(ShortcutSettingsOnWaylandTest, EachRowShowsWhatTheDesktopBoundRatherThanTheChordRecorded) {
    struct Case {
        const char* name;
        Binding binding;
        std::string label;
        std::string detail;
    };
    const Case cases[] = {
        {"waiting", Binding::waiting("Ctrl+Alt+Space"), "Ctrl+Alt+Space",
         "Offered to the desktop; waiting for its answer…"},
        {"bound", Binding::bound("Meta+Space"), "Meta+Space", "Bound by the desktop."},
        {"bound to other keys", Binding::bound("Meta+Space", true), "Meta+Space",
         "The desktop kept these keys. Change them in the desktop's shortcut settings."},
        {"unbound", Binding::unbound(), "Not set",
         "The desktop bound no keys to it. Record others, or set them in the desktop's shortcut settings."},
        {"failed", Binding::failed("Not set: the desktop refused it."), "Not set", "Not set: the desktop refused it."},
        // Quibo's own grab holds a chord the desktop did not bind.
        {"unbound, grabbed", Binding::unbound().withOwnGrab("Ctrl+Alt+Space"), "Ctrl+Alt+Space",
         "The desktop bound no keys to it. Record others, or set them in the desktop's shortcut settings. Quibo's "
         "own shortcut stands in, but only while an X11 window has the keyboard."},
        {"failed, grabbed", Binding::failed("Not set: the desktop refused it.").withOwnGrab("Ctrl+Alt+Space"),
         "Ctrl+Alt+Space",
         "Not set: the desktop refused it. Quibo's own shortcut stands in, but only while an X11 window has the "
         "keyboard."},
    };
    bindings.setHolder(ShortcutBindings::Holder::desktop);
    EXPECT_EQ(footnote(*page), ShortcutSettings::desktopFootnote);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes arrive while the page is shown.
        bindings.setToggle(c.binding);
        EXPECT_EQ(label(page->toggleRecorder()), c.label);
        EXPECT_EQ(detail(page->toggleRow()), c.detail);
        EXPECT_EQ(label(page->talkRecorder()), "Ctrl+Alt+D") << "the other row is still waiting";
    }
}

TEST_F(ShortcutSettingsOnWaylandTest, ARecordedChordIsOfferedButNotShownAsBoundUntilTheDesktopSaysSo) {
    bindings.setHolder(ShortcutBindings::Holder::desktop);
    bindings.setToggle(Binding::bound("Meta+Space"));
    quibo::testing::click(page->toggleRecorder());
    EXPECT_EQ(label(page->toggleRecorder()), "Press keys…");
    key(&elsewhere, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    EXPECT_EQ(Preferences::shortcut(Preferences::toggleShortcutKey), (Shortcut{40, 0x1800}));
    EXPECT_EQ(changes, 1) << "the shell offers it to the desktop";
    EXPECT_EQ(label(page->toggleRecorder()), "Meta+Space") << "still what the desktop holds";

    // The desktop kept its own keys.
    bindings.setToggle(Binding::waiting("Ctrl+Alt+K"));
    bindings.setToggle(Binding::bound("Meta+Space"));
    EXPECT_EQ(label(page->toggleRecorder()), "Meta+Space");
}

TEST_F(ShortcutSettingsOnWaylandTest, TheFootnoteSaysWhoHoldsTheChords) {
    EXPECT_EQ(footnote(*page), ShortcutSettings::footnote);
    EXPECT_EQ(detail(page->toggleRow()), "");

    bindings.setHolder(ShortcutBindings::Holder::keyGrabsUnderWayland);
    EXPECT_EQ(footnote(*page), ShortcutSettings::waylandFootnote);
    EXPECT_EQ(label(page->toggleRecorder()), "Ctrl+Alt+Space") << "the grabs hold the chord recorded";
    EXPECT_EQ(detail(page->toggleRow()), "");
    save("settings-shortcuts-wayland.png");

    bindings.setHolder(ShortcutBindings::Holder::desktop);
    bindings.setToggle(Binding::bound("Ctrl+Alt+Space", true));
    bindings.setPushToTalk(Binding::unbound().withOwnGrab("Ctrl+Alt+D"));
    save("settings-shortcuts-desktop.png");
    // The desktop's portal stopped and is being started again.
    const auto stopped = Binding::failed("Not set: the desktop's shortcut service stopped. Starting it again…");
    bindings.setToggle(stopped);
    bindings.setPushToTalk(stopped);
    save("settings-shortcuts-restarting.png");
}

// The desktop holds its keys for itself: another row's chord is the one it bound, not one stored
// that it did not take, and keys it holds reach the page only as the desktop's press.
TEST_F(ShortcutSettingsOnWaylandTest, TheOtherRowsKeysInForceAreRefusedAndTheDesktopsPressSaysWhereToChangeThem) {
    bindings.setHolder(ShortcutBindings::Holder::desktop);
    bindings.setToggle(Binding::bound("Ctrl+Alt+Space"));
    // Ctrl+Alt+K was recorded for dictation; the desktop kept Ctrl+Alt+D.
    Preferences::setShortcut({40, 0x1800}, Preferences::pushToTalkShortcutKey);
    const auto freshPage = [&] {
        Preferences::removeValue(Preferences::toggleShortcutKey);
        changes = 0;
        page = std::make_unique<ShortcutSettings>([this] { ++changes; }, nullptr, &bindings);
        page->resize(SettingsView::width - 2 * Theme::Space::xl, page->sizeHint().height());
        page->show();
    };

    struct Case {
        const char* name;
        Binding dictation;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        std::string refusal;  // none: recorded
    };
    const Case cases[] = {
        {"the chord the desktop bound", Binding::bound("Ctrl+Alt+D", true), Qt::Key_D,
         Qt::ControlModifier | Qt::AltModifier, "d",
         "Ctrl+Alt+D is already the dictation shortcut. Press another chord, or Escape to keep Ctrl+Alt+Space."},
        {"as the desktop writes it", Binding::bound("Meta+D"), Qt::Key_D, Qt::MetaModifier, "d",
         "Meta+D is already the dictation shortcut. Press another chord, or Escape to keep Ctrl+Alt+Space."},
        {"stored, but not what the desktop bound", Binding::bound("Ctrl+Alt+D", true), Qt::Key_K,
         Qt::ControlModifier | Qt::AltModifier, "k", ""},
        {"stored, while the desktop has bound none", Binding::unbound(), Qt::Key_K,
         Qt::ControlModifier | Qt::AltModifier, "k", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshPage();
        bindings.setPushToTalk(c.dictation);
        page->toggleRecorder()->start();
        key(&elsewhere, c.qtKey, c.modifiers, c.text);
        EXPECT_EQ(page->toggleRecorder()->isRecording(), !c.refusal.empty());
        EXPECT_EQ(detail(page->toggleRow()), c.refusal.empty() ? "Bound by the desktop." : c.refusal);
        EXPECT_EQ(changes, c.refusal.empty() ? 1 : 0);
        page->toggleRecorder()->stop();
    }

    // The desktop's press of the other row's shortcut: refused with where to change it, and the
    // recorder listens on; of the row's own, as the chord the row shows, nothing changes.
    bindings.setPushToTalk(Binding::bound("Ctrl+Alt+D", true));
    freshPage();
    page->toggleRecorder()->start();
    bindings.reportDesktopPress(ShortcutBindings::Role::pushToTalk);
    EXPECT_TRUE(page->toggleRecorder()->isRecording());
    EXPECT_EQ(detail(page->toggleRow()), "The desktop holds Ctrl+Alt+D for dictation. Press another chord, or change "
                                         "it in the desktop's shortcut settings.");
    save("settings-shortcuts-desktop-holds.png");
    bindings.reportDesktopPress(ShortcutBindings::Role::toggle);
    EXPECT_FALSE(page->toggleRecorder()->isRecording());
    EXPECT_EQ(detail(page->toggleRow()), "Bound by the desktop.");

    page->talkRecorder()->start();
    bindings.reportDesktopPress(ShortcutBindings::Role::toggle);
    EXPECT_EQ(detail(page->talkRow()), "The desktop holds Ctrl+Alt+Space for opening Quibo. Press another chord, or "
                                       "change it in the desktop's shortcut settings.");
    bindings.reportDesktopPress(ShortcutBindings::Role::pushToTalk);
    EXPECT_FALSE(page->talkRecorder()->isRecording());
    // Heard by no recorder: nothing.
    bindings.reportDesktopPress(ShortcutBindings::Role::toggle);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(Preferences::value(Preferences::toggleShortcutKey).has_value());
    EXPECT_EQ(Preferences::pushToTalkShortcut(), (Shortcut{40, 0x1800}));
}
