#include "Views/Settings/SettingsView.hpp"

#include "Views/Settings/AnalysisSettings.hpp"
#include "Views/Settings/ModelSettings.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/ShortcutRecorder.hpp"
#include "Views/Settings/ShortcutSettings.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/Theme.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

// What QTest uses to put a key through the shortcut map as the keyboard would; exported by QtGui.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

using namespace quibo;
using Tab = SettingsView::Tab;
using quibo::testing::greyOnWhite;

namespace {

class SettingsViewTest : public quibo::testing::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        Theme::setReduceMotionOverride(true);
    }
    void TearDown() override {
        view.reset();
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    SettingsView& makeView() {
        view = std::make_unique<SettingsView>(makeModel(), [this] { ++shortcutChanges; });
        return *view;
    }

    // Picks a tab as the user does, with a click on its segment.
    void pick(Tab tab) {
        const auto segments = view->tabBar()->items();
        quibo::testing::click(segments[int(tab)]);
        quibo::testing::settle();
    }

    std::unique_ptr<SettingsView> view;
    int shortcutChanges = 0;
};

}  // namespace

TEST(SettingsViewTab, TitlesAreTheRawValuesInTabBarOrder) {
    const std::pair<Tab, const char*> tabs[] = {
        {Tab::model, "Model"}, {Tab::shortcuts, "Shortcuts"}, {Tab::voice, "Voice"}, {Tab::workspace, "Workspace"}};
    ASSERT_EQ(SettingsView::allTabs.size(), std::size(tabs));
    for (std::size_t index = 0; index < std::size(tabs); ++index) {
        SCOPED_TRACE(tabs[index].second);
        EXPECT_EQ(SettingsView::allTabs[index], tabs[index].first);
        EXPECT_EQ(SettingsView::title(tabs[index].first), tabs[index].second);
        EXPECT_EQ(SettingsView::tab(tabs[index].second), tabs[index].first);
    }
    for (const char* title : {"", "model", "Models", "Voice "}) EXPECT_EQ(SettingsView::tab(title), std::nullopt) << title;
}

TEST_F(SettingsViewTest, OpensAt560By560OnTheModelTabWithTheFourTabsInOrder) {
    auto& settings = makeView();
    EXPECT_EQ(settings.size(), QSize(560, 560));
    EXPECT_EQ(settings.minimumSize(), settings.maximumSize());
    EXPECT_EQ(settings.selectedTab(), Tab::model);
    EXPECT_NE(qobject_cast<ModelSettings*>(settings.page()), nullptr);
    QStringList labels;
    for (auto* segment : settings.tabBar()->items()) labels << segment->text();
    EXPECT_EQ(labels, QStringList({"Model", "Shortcuts", "Voice", "Workspace"}));
    EXPECT_EQ(settings.tabBar()->selectedIndex(), 0);
}

TEST_F(SettingsViewTest, EachTabShowsItsOwnPageAndOnlyOnePageExists) {
    auto& settings = makeView();
    pick(Tab::shortcuts);
    EXPECT_NE(qobject_cast<ShortcutSettings*>(settings.page()), nullptr);
    pick(Tab::workspace);
    EXPECT_NE(qobject_cast<AnalysisSettings*>(settings.page()), nullptr);
    EXPECT_EQ(settings.findChildren<ShortcutSettings*>().size(), 0);
    EXPECT_EQ(settings.findChildren<ModelSettings*>().size(), 0);
    pick(Tab::model);
    EXPECT_EQ(settings.selectedTab(), Tab::model);
    EXPECT_EQ(settings.findChildren<AnalysisSettings*>().size(), 0);
}

TEST_F(SettingsViewTest, APageShownAgainIsMadeAnewFromTheStoredPreferences) {
    auto& settings = makeView();
    auto* first = qobject_cast<ModelSettings*>(settings.page());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->iterationsStepper()->value(), 3);
    pick(Tab::voice);
    Preferences::setIterationLimit(7);
    pick(Tab::model);
    auto* again = qobject_cast<ModelSettings*>(settings.page());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->iterationsStepper()->value(), 7);
    EXPECT_FALSE(again->managementErrorLabel()->isVisibleTo(again));
}

TEST_F(SettingsViewTest, ClosingAndReopeningKeepsTheSelectedTab) {
    auto& settings = makeView();
    settings.show();
    pick(Tab::workspace);
    settings.hide();
    settings.show();
    EXPECT_EQ(settings.selectedTab(), Tab::workspace);
    EXPECT_NE(qobject_cast<AnalysisSettings*>(settings.page()), nullptr);
}

// A key typed with the focus on `focus`: the shortcuts first, then the widget and its parents.
static void typeKey(QWidget* focus, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (qt_sendShortcutOverrideEvent(focus, 0, key, modifiers)) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(focus, &release);
}

TEST_F(SettingsViewTest, EscapeAndCtrlWCloseTheWindowUnlessAShortcutIsBeingRecorded) {
    auto& settings = makeView();
    for (auto [key, modifiers] : {std::pair(Qt::Key_Escape, Qt::NoModifier), std::pair(Qt::Key_W, Qt::ControlModifier)}) {
        SCOPED_TRACE(key);
        settings.show();
        QApplication::setActiveWindow(&settings);
        ASSERT_TRUE(quibo::testing::waitUntil([&] { return settings.isActiveWindow(); }));
        typeKey(settings.tabBar(), key, modifiers);
        EXPECT_FALSE(settings.isVisible());
    }

    // While a recorder records, Escape cancels the recording and Ctrl+W is the chord recorded.
    settings.show();
    QApplication::setActiveWindow(&settings);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return settings.isActiveWindow(); }));
    pick(Tab::shortcuts);
    auto* recorder = settings.page()->findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);
    recorder->start();
    typeKey(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    recorder->start();
    typeKey(recorder, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(recorder->shortcut().display(), "Ctrl+W");
}

TEST_F(SettingsViewTest, TheTabBarAndHairlineStayWhileALongPageScrolls) {
    auto& settings = makeView();
    settings.show();
    const QImage image = quibo::testing::render(settings);
    const QRect bar = settings.tabBar()->geometry().translated(settings.tabBar()->parentWidget()->pos());
    EXPECT_EQ(bar.left(), Theme::Space::xl);
    EXPECT_EQ(bar.top(), SettingsView::tabBarTopInset);
    EXPECT_EQ(bar.top(), Theme::Space::md) << "the window's own title bar is above: no band for a see-through one";
    const int hairline = bar.bottom() + 1 + Theme::Space::md;
    EXPECT_EQ(greyOnWhite(image, 280, hairline), 229);
    EXPECT_EQ(settings.scrollArea()->geometry().top(), hairline + 1);
    EXPECT_EQ(settings.scrollArea()->geometry().bottom(), 559);
    // The Model page is taller than the room under the hairline: it scrolls, the bar does not.
    QScrollBar* scroll = settings.scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    quibo::testing::settle();
    EXPECT_EQ(settings.tabBar()->geometry().translated(settings.tabBar()->parentWidget()->pos()), bar);
    // The page starts 24 points in from the scroll area's edges.
    scroll->setValue(0);
    EXPECT_EQ(settings.page()->mapTo(settings.scrollArea()->viewport(), QPoint(0, 0)), QPoint(24, 24));
}

TEST_F(SettingsViewTest, StaysLightUnderADarkDesktopPalette) {
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    auto& settings = makeView();
    settings.show();
    const QImage image = quibo::testing::render(settings, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QApplication::setPalette(original);
    EXPECT_EQ(greyOnWhite(image, 5, 5), 255);      // under the title bar
    EXPECT_EQ(greyOnWhite(image, 8, 555), 255);    // beside the page
    EXPECT_EQ(settings.palette().color(QPalette::WindowText), Theme::text);
}

TEST_F(SettingsViewTest, ASectionEndsWithItsCardUnlessAFootnoteWrapsUnderIt) {
    SettingsSection bare("Panel", std::nullopt);
    EXPECT_EQ(bare.footnoteLabel(), nullptr);
    SettingsSection noted("Local speech model",
                          QString("Speech recognition runs entirely on this computer. Larger models are more accurate "
                                  "and slower. ").repeated(3));
    noted.group()->addRow(new SettingsRow("Model", std::nullopt, false, nullptr));
    noted.resize(300, noted.heightForWidth(300) > 0 ? noted.heightForWidth(300) : noted.sizeHint().height());
    quibo::testing::render(noted);
    const QLabel* footnote = noted.footnoteLabel();
    ASSERT_NE(footnote, nullptr);
    EXPECT_GE(footnote->height(), 3 * footnote->fontMetrics().lineSpacing());
    EXPECT_EQ(footnote->geometry().top(), noted.group()->geometry().bottom() + 1 + Theme::Space::sm);
    EXPECT_EQ(footnote->palette().color(QPalette::WindowText), Theme::textMuted);
}

// One render of each tab, for a person to look at (build/settings-<tab>.png).
TEST_F(SettingsViewTest, RendersEachTab) {
    auto& settings = makeView();
    settings.show();
    for (Tab tab : SettingsView::allTabs) {
        settings.setTab(tab);
        quibo::testing::waitUntil([&] {
            auto* workspace = qobject_cast<AnalysisSettings*>(settings.page());
            return !workspace || workspace->status() != "Checking…";
        });
        // The page takes the height of what the check wrote before it is drawn.
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage image = quibo::testing::render(settings, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        const QString name = QString::fromUtf8(SettingsView::title(tab).data()).toLower();
        // No text that wraps is cut short: each label is as high as its lines.
        for (const QLabel* label : settings.page()->findChildren<QLabel*>())
            if (label->wordWrap() && label->isVisible()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            }
        EXPECT_TRUE(image.save(QStringLiteral(QUIBO_BINARY_DIR "/settings-%1.png").arg(name))) << name.toStdString();
        // The whole page, also what lies below the fold.
        QScrollBar* scroll = settings.scrollArea()->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        const QImage bottom = quibo::testing::render(settings, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        scroll->setValue(0);
        EXPECT_TRUE(bottom.save(QStringLiteral(QUIBO_BINARY_DIR "/settings-%1-end.png").arg(name)));
    }
}
