/*
 * Drives the expanded panel as a user would and checks what comes of it in the model, the page
 * shown and the focus. Clicks and keys change the model's route or raise the fixture's counters,
 * and the panel answers route, analysis and banner changes by swapping its page, indicator or
 * banner. Tests of keys need an active window with the focus in place before a key is sent. Pages
 * are replaced on a route change and the old one lingers while it fades, so the tests fetch page
 * and focus anew and wait where leftovers would disturb them.
 */
#include "Views/Notch/ExpandedPanelView.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "LoginPlanSample.hpp"
#include "ScriptedProvider.hpp"
#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"
#include "App/AppActions.hpp"
#include "Views/Notch/BannerView.hpp"
#include "Views/Prompts/ClarificationView.hpp"
#include "Views/Prompts/ComposerView.hpp"
#include "Views/Prompts/PromptHistoryView.hpp"
#include "Views/Prompts/ResultView.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/SheetOverlay.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Workspaces/NoteEditor.hpp"  // NotesView.hpp converts its editor pointer inline
#include "Views/Workspaces/NotesView.hpp"
#include "Views/Workspaces/SavedPromptEditor.hpp"
#include "Views/Workspaces/SavedPromptsView.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QTest>

// QTest declares qt_sendShortcutOverrideEvent, which puts a key through the shortcut map as the
// keyboard would.

using namespace quibo;
using Route = AppModel::Route;

namespace {

// A key typed with the focus on `focus`: the shortcuts first, then the widget and its parents.
void typeKey(QWidget* focus, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A key taken by a shortcut ends here, so one stroke cannot act both as a shortcut and as a
    // key press. The focus widget must exist, which is why callers fall back to the window or the
    // panel when nothing has the focus.
    if (qt_sendShortcutOverrideEvent(focus, 0, key, modifiers)) return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(focus, &release);
}

class ExpandedPanelViewTest : public quibo::testing::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The installed action captures this fixture, so TearDown() replaces it with empty actions
        // before the fixture dies.
        AppActions::install({{}, [this] { ++settingsOpened; }});
    }
    // The panel refers to the model and goes before the base class tears down. The actions and the
    // motion override are set through static functions and would outlast the test.
    void TearDown() override {
        panel.reset();
        AppActions::install({});
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    // The model is expanded before the panel is built, since the panel's shortcuts are silent
    // while it is not. The collapse handler just counts and leaves the model expanded, so a test
    // can press Escape repeatedly. The panel is not shown yet.
    ExpandedPanelView& makePanel() {
        auto& m = makeModel();
        m.setOnCollapse([this] { ++collapses; });
        m.setExpanded(true);
        panel = std::make_unique<ExpandedPanelView>(m);
        panel->resize(640, 520);
        return *panel;
    }

    // The panel in a window of its own, shown as the key window.
    ExpandedPanelView* showActive(QWidget& host, AppModel& model, int height) {
        auto* view = new ExpandedPanelView(model, &host);
        host.resize(640, height);
        view->resize(640, height);
        host.show();
        QApplication::setActiveWindow(&host);
        quibo::testing::waitUntil([&] { return host.isActiveWindow(); });
        return view;
    }

    // The panel as the key window, with the focus inside it.
    void activate() {
        panel->show();
        QApplication::setActiveWindow(panel.get());
        ASSERT_TRUE(quibo::testing::waitUntil([&] { return panel->isActiveWindow(); }));
        panel->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(quibo::testing::waitUntil([&] { return panel->hasFocus(); }));
    }

    std::unique_ptr<ExpandedPanelView> panel;
    int settingsOpened = 0;
    int collapses = 0;
};

}  // namespace

TEST(ExpandedPanelNavigation, TheLogoLeadsToTheResultOnlyFromTheComposerWithAPlan) {
    struct Case {
        Route route;
        bool hasPlan;
        Route destination;
        bool enabled;
        const char* help;
    };
    // The plan matters on the compose route alone: without one the logo stays put and is disabled.
    // The help text depends on the route, so it reads the same for both compose rows.
    const Case cases[] = {
        {Route::compose, false, Route::compose, false, "Back to the last result"},
        {Route::compose, true, Route::result, true, "Back to the last result"},
        {Route::result, true, Route::compose, true, "Back to the editor"},
        {Route::history, true, Route::compose, true, "Back to the editor"},
        {Route::notes, false, Route::compose, true, "Back to the editor"},
        {Route::saved, true, Route::compose, true, "Back to the editor"},
    };
    for (const auto& c : cases) {
        // The last digit is hasPlan, which tells the two compose rows apart in a failure message.
        SCOPED_TRACE(int(c.route) * 10 + c.hasPlan);
        EXPECT_EQ(ExpandedPanelView::logoDestination(c.route, c.hasPlan), c.destination);
        EXPECT_EQ(ExpandedPanelView::logoEnabled(c.route, c.hasPlan), c.enabled);
        EXPECT_EQ(ExpandedPanelView::logoHelp(c.route), c.help);
    }
    // The first argument is the open route, the second the button's own. A button leads to its
    // page, except that the button of the open page leads back to compose.
    EXPECT_EQ(ExpandedPanelView::pageButtonDestination(Route::notes, Route::notes), Route::compose);
    EXPECT_EQ(ExpandedPanelView::pageButtonDestination(Route::history, Route::notes), Route::notes);
    EXPECT_EQ(ExpandedPanelView::pageButtonDestination(Route::result, Route::saved), Route::saved);
}

TEST_F(ExpandedPanelViewTest, HeaderButtonsToggleTheirPagesAndShowWhichIsOpen) {
    auto& view = makePanel();
    EXPECT_FALSE(view.logoButton()->isEnabled());
    EXPECT_EQ(view.logoButton()->toolTip(), "Back to the last result");
    EXPECT_EQ(view.settingsButton()->help(), "Settings (Ctrl+,)");

    quibo::testing::click(view.historyButton());
    EXPECT_EQ(model->route(), Route::history);
    EXPECT_TRUE(view.historyButton()->isActive());
    EXPECT_TRUE(view.logoButton()->isEnabled());
    EXPECT_EQ(view.logoButton()->toolTip(), "Back to the editor");

    quibo::testing::click(view.notesButton());
    EXPECT_EQ(model->route(), Route::notes);
    EXPECT_FALSE(view.historyButton()->isActive());
    EXPECT_TRUE(view.notesButton()->isActive());
    quibo::testing::click(view.notesButton());
    EXPECT_EQ(model->route(), Route::compose);

    // An empty plan is enough: the logo goes by whether there is a plan, not by what it holds.
    model->setPlan(lumeno::PromptPlan{});
    quibo::testing::click(view.logoButton());
    EXPECT_EQ(model->route(), Route::result);
    EXPECT_FALSE(view.historyButton()->isActive() || view.notesButton()->isActive() || view.savedButton()->isActive());
    quibo::testing::click(view.logoButton());
    EXPECT_EQ(model->route(), Route::compose);

    // Settings is no route: the click runs the installed action once and the page stays on
    // compose.
    quibo::testing::click(view.settingsButton());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(model->route(), Route::compose);
}

TEST_F(ExpandedPanelViewTest, EachVisitBuildsTheRoutesPageAfresh) {
    auto& view = makePanel();
    EXPECT_TRUE(qobject_cast<ComposerView*>(view.page()));
    struct Case {
        Route route;
        const char* type;
    };
    const Case cases[] = {
        {Route::history, "quibo::PromptHistoryView"}, {Route::notes, "quibo::NotesView"},
        {Route::saved, "quibo::SavedPromptsView"},    {Route::result, "quibo::ResultView"},
        {Route::compose, "quibo::ComposerView"},
    };
    // The panel starts on compose and the table begins with history, so each row is a real change
    // of route. The class name is read straight after it, so the new page must be in place before
    // any event runs.
    for (const auto& c : cases) {
        model->setRoute(c.route);
        EXPECT_STREQ(view.page()->metaObject()->className(), c.type);
    }
    model->setRoute(Route::history);
    // QPointer turns null when the page is deleted, so the first visit can be compared and waited
    // for without touching a dead widget.
    QPointer<QWidget> firstVisit = view.page();
    model->setRoute(Route::compose);
    model->setRoute(Route::history);
    EXPECT_NE(view.page(), firstVisit.data());
    // The page left behind fades out and goes; the new one ends up drawn without a fade.
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return firstVisit.isNull() && !view.page()->graphicsEffect(); }));
}

TEST_F(ExpandedPanelViewTest, AnalysisIndicatorShowsWorkOrTheFailureWordForWordUpToAFewLines) {
    auto& view = makePanel();
    // A child of a window that is not shown reports isVisible() as false, which would make the
    // visibility checks below meaningless.
    view.show();
    EXPECT_FALSE(view.analysisIndicator()->isVisible());
    EXPECT_FALSE(view.analysisFailure()->isVisible());

    model->setAnalysis(AppModel::AnalysisState::running());
    EXPECT_TRUE(view.analysisIndicator()->isVisible());
    EXPECT_EQ(view.analysisIndicator()->kind(), StatusKind::busy);
    EXPECT_EQ(view.analysisIndicator()->label(), std::optional<QString>("Analyzing"));
    EXPECT_EQ(view.analysisIndicator()->toolTip(), "Analyzing workspace");

    // The markup in the message must come back from toolTip() unchanged, and the text is short
    // enough to stay on one line.
    const std::string message = "The helper stopped: <b>node</b> was not found.";
    model->setAnalysis(AppModel::AnalysisState::failed(message));
    EXPECT_FALSE(view.analysisIndicator()->isVisible());
    EXPECT_TRUE(view.analysisFailure()->isVisible());
    EXPECT_EQ(view.analysisFailure()->toolTip().toStdString(), message);

    // A message of a quarter megabyte, or of many lines, is a few lines in the tooltip.
    const std::string huge = "Invalid regular expression: /(?:^|\\/)" + std::string(256 * 1024, 'a') + "/";
    model->setAnalysis(AppModel::AnalysisState::failed(huge));
    // Compares with the panel's own shortening function, whose exact results the table in the next
    // test pins down. Here it matters that tooltip and accessible name both go through it.
    EXPECT_EQ(view.analysisFailure()->toolTip(), ExpandedPanelView::failureToolTip(huge));
    EXPECT_EQ(view.analysisFailure()->accessibleName(), view.analysisFailure()->toolTip());

    model->setAnalysis(AppModel::AnalysisState::idle());
    EXPECT_FALSE(view.analysisFailure()->isVisible());
}

TEST(ExpandedPanelViewFailure, TheTooltipOfAFailureIsAFewLinesOfAtMostALineLength) {
    const QString a78(78, QLatin1Char('a'));
    struct Case {
        std::string message;
        QString shown;
    };
    // Lines hold up to 80 characters. The 50 w's and 78 a's do not fit on one, so the blank
    // between them becomes the break, while 200 b's split into 80, 80 and 40. The long c row ends
    // early with 80 + 80 + 80 + 59 characters and the ellipsis, 300 in all. With five lines the
    // fourth takes the ellipsis and the fifth is dropped.
    const Case cases[] = {
        {"The folder /tmp/x does not exist.", "The folder /tmp/x does not exist."},
        // Broken at the last blank within a line, or anywhere in a word longer than a line.
        {std::string(50, 'w') + " " + std::string(78, 'a'), QString(50, QLatin1Char('w')) + "\n" + a78},
        {std::string(200, 'b'), QString(80, QLatin1Char('b')) + "\n" + QString(80, QLatin1Char('b')) + "\n" + QString(40, QLatin1Char('b'))},
        {"x " + std::string(400, 'c'), "x " + QString(78, QLatin1Char('c')) + "\n" + QString(80, QLatin1Char('c')) + "\n" +
                                           QString(80, QLatin1Char('c')) + "\n" + QString(59, QLatin1Char('c')) + QChar(0x2026)},
        {"one\ntwo\nthree\nfour\nfive", "one\ntwo\nthree\nfour" + QString(QChar(0x2026))},
        {std::string(5000, '\n') + "end", QString(QChar(0x2026))},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters, as the longest message here runs to more than 5000.
        SCOPED_TRACE(c.message.substr(0, 40));
        const QString shown = ExpandedPanelView::failureToolTip(c.message);
        EXPECT_EQ(shown, c.shown);
        // A text of n lines has n - 1 breaks. The length check after it counts the ellipsis as
        // part of its line.
        EXPECT_LE(shown.count(QLatin1Char('\n')), ExpandedPanelView::failureLines - 1);
        for (const QString& line : shown.split(QLatin1Char('\n'))) EXPECT_LE(line.size(), ExpandedPanelView::failureLineLength);
    }
}

TEST_F(ExpandedPanelViewTest, EscapeCollapsesAndCtrlCommaOpensSettingsOnEveryPage) {
    auto& view = makePanel();
    activate();
    for (Route route : {Route::history, Route::notes, Route::saved, Route::result}) {
        SCOPED_TRACE(int(route));
        model->setRoute(route);
        // Looked up anew for each route, since the page that held the focus before has been
        // replaced. The focus must land on the panel or inside it, or the keys below would not
        // reach it.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus == &view || view.isAncestorOf(focus));
        // The counters run on through the loop, so each round compares with its own starting
        // values.
        const int collapsed = collapses, opened = settingsOpened;
        typeKey(focus, Qt::Key_Escape);
        EXPECT_EQ(collapses, collapsed + 1);
        typeKey(focus, Qt::Key_Comma, Qt::ControlModifier);
        EXPECT_EQ(settingsOpened, opened + 1);
    }
}

// The panel in a window of its own, as the surface holds it: a key with no focus in the panel goes
// to the window, which does not collapse. Continue takes the answer fields away; when the result
// comes, Escape still reaches the panel.
TEST_F(ExpandedPanelViewTest, AfterTheQuestionsAndTheRunTheResultTakesEscape) {
    // Builds the model without makePanel(), because here the panel must be a child of another
    // window instead of a window itself.
    auto& m = makeModel();
    m.setOnCollapse([this] { ++collapses; });
    m.setExpanded(true);
    // All eight scripted steps return the same plan, so it does not matter which call takes which
    // step.
    auto provider = std::make_shared<lumeno::testing::ScriptedProvider>(
        std::vector<lumeno::testing::ScriptedProvider::Step>(
            8, lumeno::testing::ScriptedProvider::returns(lumeno::testing::loginPlan())),
        "local-test");
    m.setProviderFactory([provider] { return provider; });
    // A local of the test, so the host and the panel in it are gone before TearDown() takes the
    // model down.
    QWidget host;
    auto* view = showActive(host, m, 520);
    ASSERT_TRUE(host.isActiveWindow());

    m.setInput("Restyle the header");
    // This first run ends at the clarification questions, not at a result; the composer is still
    // the page and now holds them.
    finish(m.optimize());
    auto* composer = qobject_cast<ComposerView*>(view->page());
    ASSERT_TRUE(composer && composer->clarificationView());
    quibo::testing::settle();
    ASSERT_TRUE(composer->clarificationView()->isAncestorOf(QApplication::focusWidget()));
    // Ctrl+Return in the answer fields stands for Continue and starts the run that leads to the
    // result.
    typeKey(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return m.route() == Route::result && !m.isOptimizing(); }));
    quibo::testing::settle();

    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && (focus == view || view->isAncestorOf(focus)));
    // Without a focus widget the key goes to the host, which has no collapse of its own, so the
    // count would stay 0 and the test would fail.
    typeKey(focus ? focus : &host, Qt::Key_Escape);
    EXPECT_EQ(collapses, 1);
}

// A click in the header on what takes no focus of its own (the workspace menu before its menu
// opens, the logo, the stretch between them) leaves the keys with the request being typed.
TEST_F(ExpandedPanelViewTest, AClickInTheHeaderLeavesTheFocusInTheEditor) {
    auto& m = makeModel();
    m.setExpanded(true);
    QWidget host;
    auto* view = showActive(host, m, 300);
    ASSERT_TRUE(host.isActiveWindow());
    auto* composer = qobject_cast<ComposerView*>(view->page());
    ASSERT_NE(composer, nullptr);
    composer->editor()->setFocused(true);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return composer->editor()->isFocused(); }));

    QWidget* header = view->logoButton()->parentWidget();
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(header->width() / 2, header->height() / 2));
    quibo::testing::settle();
    EXPECT_TRUE(composer->editor()->isFocused());
    // The keys go to whatever holds the focus, not to the editor by name, so the text reaches the
    // model's input only if the click left the focus alone.
    QTest::keyClicks(QApplication::focusWidget(), "Add a logout button");
    EXPECT_EQ(m.input(), "Add a logout button");
}

// A header button opened the page by a click and keeps no focus: a space typed next (a note
// begun before its field exists, a word for a page with no field) never shuts the page again.
TEST_F(ExpandedPanelViewTest, AClickedHeaderButtonLeavesTheSpaceBarAlone) {
    auto& m = makeModel();
    m.setExpanded(true);
    QWidget host;
    auto* view = showActive(host, m, 520);
    ASSERT_TRUE(host.isActiveWindow());

    for (QWidget* button : {view->historyButton(), view->notesButton(), view->savedButton()}) {
        SCOPED_TRACE(button->toolTip().toStdString());
        // Each round starts from compose, because a click on the button of the page already open
        // would close it.
        m.setRoute(AppModel::Route::compose);
        QTest::mouseClick(button, Qt::LeftButton);
        const auto opened = m.route();
        ASSERT_NE(opened, AppModel::Route::compose);
        QWidget* focus = QApplication::focusWidget();
        // A button that had kept the focus would take the space as a click and switch the route
        // back to compose.
        typeKey(focus ? focus : view, Qt::Key_Space);
        EXPECT_EQ(m.route(), opened);
    }
}

// The collapse starts with isExpanded turning false, while the panel stays enabled until the
// surface settles: from that first moment no key of the panel, nor of its pages, acts.
TEST_F(ExpandedPanelViewTest, ShortcutsFallSilentAsTheCollapseBegins) {
    auto& view = makePanel();
    activate();
    model->setRoute(Route::notes);
    int pageShortcut = 0;
    auto* newNote = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), view.page());
    // This context lets the shortcut fire only while the focus is in the page or its children,
    // hence the wait for the page's focus below.
    newNote->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(newNote, &QShortcut::activated, [&] { ++pageShortcut; });
    view.page()->setFocusPolicy(Qt::ClickFocus);
    view.page()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return view.page()->hasFocus(); }));

    // Proves that the shortcut works before the collapse; otherwise its silence afterwards would
    // show nothing.
    typeKey(view.page(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(pageShortcut, 1);

    model->setExpanded(false);
    // Qt does not fire shortcuts of a disabled widget. The content being still enabled rules that
    // out, so the silence below must come from isExpanded.
    ASSERT_TRUE(model->panelContentEnabled());
    EXPECT_TRUE(view.isEnabled());
    typeKey(view.page(), Qt::Key_N, Qt::ControlModifier);
    typeKey(view.page(), Qt::Key_Comma, Qt::ControlModifier);
    typeKey(view.page(), Qt::Key_Escape);
    EXPECT_EQ(pageShortcut, 1);
    EXPECT_EQ(settingsOpened, 0);
    EXPECT_EQ(collapses, 0);

    // Expanding again wakes the same shortcut, so the collapse must suspend it, not remove it.
    model->setExpanded(true);
    typeKey(view.page(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(pageShortcut, 2);
}

TEST_F(ExpandedPanelViewTest, ABannerShowsUnderTheHeaderAndPushesThePageDown) {
    Theme::setReduceMotionOverride(true);
    auto& view = makePanel();
    view.show();
    // No event loop runs here, so the pending layout requests are delivered by hand before
    // positions are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int pageTop = view.page()->mapTo(&view, QPoint(0, 0)).y();
    EXPECT_EQ(pageTop, ExpandedPanelView::headerHeight + 1);
    EXPECT_EQ(view.banner(), nullptr);

    model->show("Could not save clarification answers: disk full", AppModel::Banner::Kind::error);
    ASSERT_NE(view.banner(), nullptr);
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int bannerHeight = view.banner()->height();
    EXPECT_GT(bannerHeight, 20);
    // The banner takes the very place the page had, one pixel below the header, and the page moves
    // down by exactly the banner's height.
    EXPECT_EQ(view.banner()->mapTo(&view, QPoint(0, 0)).y(), ExpandedPanelView::headerHeight + 1);
    EXPECT_EQ(view.page()->mapTo(&view, QPoint(0, 0)).y(), pageTop + bannerHeight);

    quibo::testing::click(view.banner()->dismissButton());
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_EQ(view.banner(), nullptr);
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(view.page()->mapTo(&view, QPoint(0, 0)).y(), pageTop);
}

// The changes a route or a banner brings ease over the panel's 0.2 s, and land at once under
// Reduce Motion: the open page's button, and a banner's text replaced while it shows.
TEST_F(ExpandedPanelViewTest, ThePageButtonsAndABannersNewTextEaseInUnlessMotionIsReduced) {
    auto& view = makePanel();
    view.show();
    // Samples the button near its left edge at half height: 255 is the white of a closed page's
    // button, 239 the full grey of the open one's.
    auto fillOf = [&](IconButton* button) {
        return quibo::testing::greyOnWhite(quibo::testing::render(*button), 3, button->height() / 2);
    };
    // Right of the short new text, where only the long old one reached.
    auto oldTextShows = [&] {
        const QImage image = quibo::testing::render(view);
        const QPoint top = view.banner()->mapTo(&view, QPoint());
        return !quibo::testing::inkBounds(image, 200, QRect(top.x() + 160, top.y() + 4, 360, 14)).isEmpty();
    };
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "Reduce Motion" : "motion");
        Theme::setReduceMotionOverride(reduce);
        model->setRoute(Route::compose);
        // In the second pass the history button is still grey from the first, so its fade back to
        // white has to finish before the click.
        ASSERT_TRUE(quibo::testing::waitUntil([&] { return fillOf(view.historyButton()) == 255; }));
        quibo::testing::click(view.historyButton());
        // No event has run since the click: under Reduce Motion the grey is complete, with motion
        // the fade has not begun to show. The wait below then covers its end.
        EXPECT_EQ(fillOf(view.historyButton()), reduce ? 239 : 255);
        EXPECT_TRUE(quibo::testing::waitUntil([&] { return fillOf(view.historyButton()) == 239; }));

        model->show("The analysis helper stopped unexpectedly while it read the project", AppModel::Banner::Kind::error);
        // 300 ms outlasts the 0.2 s ease, so the long text is fully drawn before it is replaced.
        quibo::testing::runEventsFor(300);
        ASSERT_TRUE(oldTextShows());
        model->show("Saved.", AppModel::Banner::Kind::warning);
        EXPECT_EQ(oldTextShows(), !reduce);
        EXPECT_TRUE(quibo::testing::waitUntil([&] { return !oldTextShows(); }));
        // Takes the banner away so that the next pass opens a new one with the long text, instead
        // of easing from "Saved.".
        model->setBanner(std::nullopt);
    }
}

// A sheet blocks the whole panel until it is answered: neither the pointer nor Tab reaches the
// header's page buttons behind it, so no page switch throws away what is typed in it.
TEST_F(ExpandedPanelViewTest, ASheetBlocksTheWholePanelUntilItIsAnswered) {
    // The directory has to be in the store first, since the saved prompt carries the id the store
    // gave it.
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    const lumeno::SavedPrompt saved{lumeno::UUID::random(), shop.id, "Login", "Add rate limiting", std::nullopt, 10, 10};
    store->save(saved);
    auto& view = makePanel();
    finish(model->select(shop, false));
    activate();
    model->setRoute(Route::saved);
    auto* page = qobject_cast<SavedPromptsView*>(view.page());
    ASSERT_NE(page, nullptr);
    // The composer left behind is still a child of the panel while it fades. Its fields would turn
    // up in the walk through the focus chain below.
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return view.findChildren<ComposerView*>().isEmpty(); }));
    page->edit(saved);
    SavedPromptEditor* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    // Unsaved text that exists only in this editor: if the page were rebuilt, it would be lost,
    // which the checks after the clicks would catch.
    editor->promptEditor()->setText("Add rate limiting, edited and not yet saved");

    SheetOverlay* layer = SheetOverlay::openOn(&view);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->geometry(), view.rect());
    for (IconButton* button : {view.historyButton(), view.notesButton(), view.savedButton()}) {
        // childAt() gives the topmost child at a point, so it names what a real pointer would meet
        // over the button.
        QWidget* under = view.childAt(button->mapTo(&view, button->rect().center()));
        EXPECT_TRUE(under == layer || layer->isAncestorOf(under)) << "the pointer meets the sheet's layer";
        quibo::testing::click(button);
    }
    // The focus chain is a ring, so the walk ends when it is back at the panel. Only visible,
    // enabled widgets with a Tab policy count, since Tab skips the others.
    for (QWidget* w = view.nextInFocusChain(); w != &view; w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            EXPECT_TRUE(editor->isAncestorOf(w)) << "Tab reaches " << w->metaObject()->className();
        }
    // Lets anything the clicks may have queued happen before the route and the editor are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->route(), Route::saved);
    EXPECT_EQ(page->editor(), editor);
    EXPECT_EQ(editor->promptEditor()->text(), "Add rate limiting, edited and not yet saved");
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR"))
        quibo::testing::render(view).save(QString(folder) + "/panel-saved-sheet.png");

    // Answered, the panel is live again.
    quibo::testing::click(editor->cancelButton());
    // The sheet may take some turns of the event loop to go, and the header is blocked until then.
    // The click after it shows that the same button works again.
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return SheetOverlay::openOn(&view) == nullptr; }));
    quibo::testing::click(view.historyButton());
    EXPECT_EQ(model->route(), Route::history);
}
