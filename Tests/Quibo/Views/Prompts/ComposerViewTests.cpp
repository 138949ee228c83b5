// The composer page on a real application model, store and optimization pipeline; only the
// planning model is scripted. Keys go through Qt's shortcut handling on an active window.

#include "Views/Prompts/ComposerView.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "LoginPlanSample.hpp"
#include "RenderTesting.hpp"
#include "ScriptedProvider.hpp"
#include "WidgetEvents.hpp"

#include "App/AppActions.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Prompts/ClarificationView.hpp"
#include "Views/Prompts/DictationCapsule.hpp"
#include "Views/Prompts/PlainTextButton.hpp"
#include "Views/Prompts/TechniquePicker.hpp"
#include "Views/Theme/AnchoredPopover.hpp"
#include "Views/Theme/FocusState.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Theme/Segmented.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace quibo;
using namespace quibo::testing;
using lumeno::LLMError;
using lumeno::ModelPlan;
using lumeno::OptimizationRequest;
using lumeno::PromptMode;
using lumeno::PromptTechnique;
using lumeno::testing::loginPlan;
using lumeno::testing::loginRequest;
using lumeno::testing::ScriptedProvider;
using State = VoiceController::State;

namespace {

// Asks three questions of the user interface kind.
const char* const questionedRequest = "Restyle the header";

// Generates until the user cancels.
ScriptedProvider::Step untilCancelled(std::shared_ptr<std::atomic<bool>> entered) {
    return [entered](const OptimizationRequest&, const lumeno::CancellationToken& cancellation) -> ModelPlan {
        *entered = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!cancellation.isCancelled() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw LLMError::cancelled();
    };
}

class ComposerTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        Theme::setReduceMotionOverride(true);
    }
    void TearDown() override {
        panel.reset();
        Theme::setReduceMotionOverride(std::nullopt);
        AppModelTest::TearDown();
    }

    ScriptedProvider& script(std::vector<ScriptedProvider::Step> steps) {
        auto scripted = std::make_shared<ScriptedProvider>(std::move(steps), "local-test");
        model->setProviderFactory([scripted] { return scripted; });
        return *scripted;
    }

    // The page in a white panel of the composer's size, shown and active, as the surface hosts
    // it; the panel collapses on Escape the way the surface's does.
    ComposerView& open(int height = 300) {
        panel = std::make_unique<QWidget>();
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, Theme::background);
        panel->setPalette(palette);
        auto* layout = new QVBoxLayout(panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        composer = new ComposerView(*model, panel.get());
        layout->addWidget(composer);
        auto* collapse = new QShortcut(QKeySequence(Qt::Key_Escape), panel.get());
        QObject::connect(collapse, &QShortcut::activated, [this] { ++collapses; });
        panel->resize(640, height);
        panel->show();
        QApplication::setActiveWindow(panel.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        settle();
        return *composer;
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : panel.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }

    void saveRender(const char* name) {
        const QString path = QStringLiteral(QUIBO_BINARY_DIR "/renders/composer-%1.png").arg(name);
        QDir().mkpath(QFileInfo(path).path());
        render(*panel, QWidget::DrawWindowBackground | QWidget::DrawChildren).save(path);
    }

    std::unique_ptr<QWidget> panel;
    ComposerView* composer = nullptr;
    int collapses = 0;
};

}  // namespace

TEST_F(ComposerTest, ABlankRequestDisablesOptimizeAndCtrlReturnDoesNothing) {
    AppModel& m = makeModel();
    ScriptedProvider& provider = script({});
    ComposerView& page = open();
    struct Case {
        const char* input;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {" \n\t ", false}, {"Add a login page", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        m.setInput(c.input);
        EXPECT_EQ(page.primaryButton()->isEnabled(), c.enabled);
        EXPECT_EQ(page.primaryButton()->title(), "Optimize");
        EXPECT_EQ(page.canOptimize(), c.enabled);
    }
    m.setInput("  \n");
    key(Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(m.isOptimizing());
    EXPECT_EQ(m.banner(), std::nullopt) << "the page never asked the model";
    EXPECT_TRUE(provider.requests.empty());
}

TEST_F(ComposerTest, TheEditorAndTheModelShareTheRequest) {
    AppModel& m = makeModel();
    m.setExpanded(true);
    ComposerView& page = open();
    EXPECT_TRUE(page.editor()->isFocused()) << "the page focuses the editor when it comes on screen";
    QTest::keyClicks(page.editor()->textEdit(), "Fix it");
    EXPECT_EQ(m.input(), "Fix it");
    EXPECT_TRUE(page.primaryButton()->isEnabled());
    m.setInput("Add a login page");
    EXPECT_EQ(page.editor()->text(), "Add a login page");
    EXPECT_EQ(page.editor()->placeholder(), "What are you working on?");
    EXPECT_EQ(page.editor()->accessibleName(), "Prompt");
}

TEST_F(ComposerTest, CtrlReturnOptimizesAndDuringTheRunCancelsIt) {
    Preferences::setAskForMissingInformation(false);
    AppModel& m = makeModel();
    const auto entered = std::make_shared<std::atomic<bool>>(false);
    ScriptedProvider& provider = script({untilCancelled(entered)});
    m.setExpanded(true);
    ComposerView& page = open();
    m.setInput(loginRequest);
    EXPECT_FALSE(page.runningIndicator()->isVisible());
    ASSERT_TRUE(page.editor()->isFocused()) << "the keys go to the editor, as when typing";

    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
    EXPECT_TRUE(m.isOptimizing());
    EXPECT_TRUE(page.runningIndicator()->isVisible());
    EXPECT_EQ(page.primaryButton()->title(), "Cancel");
    EXPECT_EQ(page.primaryButton()->symbol(), "xmark");
    saveRender("running");

    // Cancel stays available with the request cleared.
    m.setInput("");
    EXPECT_TRUE(page.primaryButton()->isEnabled());
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !m.isOptimizing(); }));
    EXPECT_EQ(m.banner(), std::nullopt) << "a cancelled run shows no banner";
    EXPECT_EQ(provider.requests.size(), 1u);
    EXPECT_EQ(page.primaryButton()->title(), "Optimize");
    EXPECT_EQ(page.primaryButton()->symbol(), "");
    EXPECT_FALSE(page.primaryButton()->isEnabled());
    EXPECT_FALSE(page.runningIndicator()->isVisible());
}

TEST_F(ComposerTest, TheCancelButtonCancelsTheRun) {
    Preferences::setAskForMissingInformation(false);
    AppModel& m = makeModel();
    const auto entered = std::make_shared<std::atomic<bool>>(false);
    script({untilCancelled(entered)});
    ComposerView& page = open();
    m.setInput(loginRequest);
    click(page.primaryButton());
    ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
    click(page.primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !m.isOptimizing(); }));
    EXPECT_EQ(m.plan(), std::nullopt);
    EXPECT_EQ(m.route(), AppModel::Route::compose);
}

TEST_F(ComposerTest, TheQuestionsReplaceThePageAndEveryKeystrokeIsAnAnswer) {
    AppModel& m = makeModel();
    script({});
    m.setExpanded(true);
    ComposerView& page = open(400);
    m.setInput(questionedRequest);
    saveRender("typed");
    finish(m.optimize());
    ASSERT_TRUE(m.clarification());
    const auto gaps = m.clarification()->gaps;
    ASSERT_EQ(gaps.size(), 3u);

    ClarificationView* questions = page.clarificationView();
    ASSERT_NE(questions, nullptr);
    settle();
    EXPECT_FALSE(page.editor()->isVisible());
    EXPECT_FALSE(page.primaryButton()->isVisible());
    EXPECT_EQ(questions->countText(), "3 questions");
    EXPECT_EQ(questions->requestLabel()->text(), questionedRequest);
    ASSERT_EQ(questions->answerFields().size(), 3u);
    EXPECT_EQ(page.focusedAnswer().value(), QString::fromStdString(gaps[0].id));
    EXPECT_TRUE(questions->answerFields()[0]->lineEdit()->hasFocus());
    EXPECT_EQ(questions->accessibleName(), "Clarification questions");

    QLineEdit* first = questions->answerFields()[0]->lineEdit();
    std::string typed;
    for (char c : std::string("Dark")) {
        QTest::keyClick(first, c);
        typed += c;
        EXPECT_EQ(m.clarification()->answers.at(gaps[0].id), typed);
    }
    for (int i = 0; i < 4; ++i) QTest::keyClick(first, Qt::Key_Backspace);
    ASSERT_EQ(m.clarification()->answers.count(gaps[0].id), 1u) << "a cleared field keeps an empty answer";
    EXPECT_EQ(m.clarification()->answers.at(gaps[0].id), "");

    // The model's answers are what the fields show.
    m.setClarificationAnswer(gaps[1].id, "Only the desktop layout");
    EXPECT_EQ(questions->answerFields()[1]->text(), "Only the desktop layout");
    saveRender("questions");

    // Expanding again while questions are pending leaves the focus in the answers.
    m.setExpanded(false);
    m.setExpanded(true);
    QTest::qWait(ComposerView::focusRetryMilliseconds + 30);
    EXPECT_FALSE(page.editor()->isFocused());
}

TEST_F(ComposerTest, EscapeClosesTheQuestionsAndKeepsThePanel) {
    AppModel& m = makeModel();
    script({});
    ComposerView& page = open(400);
    m.setInput(questionedRequest);
    finish(m.optimize());
    ASSERT_TRUE(page.clarificationView());
    settle();

    key(Qt::Key_Escape);
    EXPECT_EQ(m.clarification(), std::nullopt);
    EXPECT_EQ(collapses, 0) << "the questions took Escape, not the panel";
    settle();
    EXPECT_EQ(page.clarificationView(), nullptr);
    EXPECT_TRUE(page.editor()->isVisible());
    EXPECT_EQ(page.editor()->text(), questionedRequest);
    EXPECT_EQ(m.input(), questionedRequest);

    // Without questions Escape is the panel's.
    key(Qt::Key_Escape);
    EXPECT_EQ(collapses, 1);
}

TEST_F(ComposerTest, ContinueWithEveryAnswerBlankRunsLikeSkip) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, false));
    ScriptedProvider& provider = script(std::vector<ScriptedProvider::Step>(8, ScriptedProvider::returns(loginPlan())));
    ComposerView& page = open(400);
    m.setInput(questionedRequest);
    finish(m.optimize());
    ASSERT_TRUE(page.clarificationView());
    settle();
    const auto gaps = m.clarification()->gaps;
    QTest::keyClicks(page.clarificationView()->answerFields()[0]->lineEdit(), "   ");

    // Ctrl+Return in an answer field is Continue.
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !provider.requests.empty() && !m.isOptimizing(); }));
    EXPECT_EQ(m.clarification(), std::nullopt);
    EXPECT_TRUE(provider.requests[0].userAnswers.empty());
    EXPECT_EQ(provider.requests[0].unansweredQuestions.size(), gaps.size());
    EXPECT_TRUE(m.notes().empty()) << "no answers, no note";
}

TEST_F(ComposerTest, BackAndSkipEndTheQuestions) {
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(std::vector<ScriptedProvider::Step>(8, ScriptedProvider::returns(loginPlan())));
    ComposerView& page = open(400);
    m.setInput(questionedRequest);
    finish(m.optimize());
    ASSERT_TRUE(page.clarificationView());
    click(page.clarificationView()->backButton());
    EXPECT_EQ(m.clarification(), std::nullopt);
    EXPECT_TRUE(provider.requests.empty()) << "Back does not run";

    m.setInput("Restyle the footer");
    finish(m.optimize());
    ASSERT_TRUE(page.clarificationView());
    click(page.clarificationView()->skipButton());
    ASSERT_TRUE(waitUntil([&] { return !provider.requests.empty() && !m.isOptimizing(); }));
    EXPECT_TRUE(provider.requests[0].userAnswers.empty());
}

// The answer fields go with the questions; the focus must not go with them, or no key reaches
// the panel until the user clicks.
TEST_F(ComposerTest, WhenTheQuestionsCloseTheFocusGoesBackToTheRequest) {
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(std::vector<ScriptedProvider::Step>(8, ScriptedProvider::returns(loginPlan())));
    ComposerView& page = open(400);
    struct Case {
        const char* how;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"Back", [&] { click(page.clarificationView()->backButton()); }},
        {"Escape", [&] { key(Qt::Key_Escape); }},
        {"Continue", [&] { key(Qt::Key_Return, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        m.setInput(std::string(questionedRequest) + " " + c.how);
        finish(m.optimize());
        ASSERT_TRUE(page.clarificationView());
        settle();
        ASSERT_TRUE(page.clarificationView()->answerFields()[0]->lineEdit()->hasFocus());
        c.close();
        settle();
        EXPECT_EQ(m.clarification(), std::nullopt);
        EXPECT_TRUE(page.editor()->isFocused());
    }
    ASSERT_TRUE(waitUntil([&] { return provider.requests.size() == 1 && !m.isOptimizing(); }));
}

// "Open in editor" and "Reuse request" put a request in before the page is built, in a panel of
// the list's height that then settles to the composer's: the request shows with the caret at its
// end, in view, not wherever the scroll bar stopped.
TEST_F(ComposerTest, ARequestPutInBeforeThePageOpensWithItsCaretInView) {
    AppModel& m = makeModel();
    m.setExpanded(true);
    std::string request = "Restyle the header of the account pages";
    for (int line = 1; line <= 30; ++line)
        request += "\n- Requirement " + std::to_string(line) + ": keep the layout exactly as it is on small screens";
    m.setInput(request);
    ComposerView& page = open(520);
    for (int height = 500; height >= 380; height -= 20) {  // the surface's spring, step by step
        panel->resize(640, height);
        settle();
    }
    QTextEdit* text = page.editor()->textEdit();
    EXPECT_EQ(text->textCursor().position(), text->document()->characterCount() - 1);
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect())) << "the caret is scrolled out of view";
    saveRender("reused");
}

TEST(ClarificationTexts, TheQuestionCountReadsInTheSingularForOne) {
    EXPECT_EQ(ClarificationView::questionCount(0), "0 questions");
    EXPECT_EQ(ClarificationView::questionCount(1), "1 question");
    EXPECT_EQ(ClarificationView::questionCount(3), "3 questions");
}

TEST_F(ComposerTest, TheModeControlAndItsHelp) {
    AppModel& m = makeModel();
    ComposerView& page = open();
    struct Case {
        PromptMode mode;
        const char* help;
        bool techniques;
    };
    const Case cases[] = {
        {PromptMode::auto_, "Quibo chooses how much detail your request needs.", false},
        {PromptMode::basic, "Make your request clearer and keep it concise.", false},
        {PromptMode::advanced, "Add steps, requirements, and checks for larger tasks.", false},
        {PromptMode::custom, "Choose what Quibo adds to your prompt.", true},
    };
    const auto segments = page.modeControl()->items();
    ASSERT_EQ(segments.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.help);
        click(segments[i]);
        EXPECT_EQ(m.mode(), c.mode);
        EXPECT_EQ(Preferences::mode(), c.mode) << "stored at once";
        EXPECT_EQ(page.modeControl()->toolTip(), c.help);
        EXPECT_EQ(page.techniquesButton()->isVisible(), c.techniques);
        EXPECT_EQ(segments[i]->text(), QString::fromStdString(lumeno::rawValue(c.mode)));
        // Over any segment the tooltip is the help for the chosen mode, not the segment's name.
        for (QAbstractButton* segment : segments) {
            const QPoint at(segment->width() / 2, segment->height() / 2);
            QHelpEvent help(QEvent::ToolTip, at, segment->mapToGlobal(at));
            QApplication::sendEvent(segment, &help);
            EXPECT_EQ(QToolTip::text().toStdString(), c.help) << "over " << segment->text().toStdString();
        }
    }
    QToolTip::hideText();
}

TEST_F(ComposerTest, ThePickerListsEveryTechniqueAndSavesTheChosenSet) {
    Preferences::setCustomTechniques({PromptTechnique::verification});
    Preferences::setMode(PromptMode::custom);
    AppModel& m = makeModel();
    ComposerView& page = open();
    ASSERT_TRUE(page.techniquesButton()->isVisible());
    EXPECT_EQ(page.techniquesButton()->help(), "Customize how Quibo improves your prompt");
    click(page.techniquesButton());
    ASSERT_TRUE(page.showTechniques());
    EXPECT_TRUE(page.techniquesButton()->isActive());
    ASSERT_TRUE(page.techniquePopover());
    EXPECT_TRUE(page.techniquePopover()->isVisible());

    const auto& toggles = page.techniquePicker()->toggles();
    const auto& all = lumeno::allCases<PromptTechnique>();
    ASSERT_EQ(toggles.size(), 17u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(lumeno::rawValue(all[i]));
        EXPECT_EQ(toggles[i]->technique(), all[i]);
        EXPECT_EQ(toggles[i]->title().toStdString(), lumeno::displayTitle(all[i]));
        EXPECT_EQ(toggles[i]->description().toStdString(), lumeno::userDescription(all[i]));
        EXPECT_EQ(toggles[i]->toolTip(), toggles[i]->description());
        EXPECT_EQ(toggles[i]->isChecked(), all[i] == PromptTechnique::verification) << "restored from the preferences";
    }
    EXPECT_EQ(toggles[0]->title(), "Keep it simple");
    EXPECT_EQ(toggles[16]->description(), "List observable signs that the request is complete.");
    saveRender("custom");
    {
        const QImage picker = render(*page.techniquePopover());
        picker.save(QStringLiteral(QUIBO_BINARY_DIR "/renders/composer-picker.png"));
        auto* scroll = page.techniquePicker()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        render(*page.techniquePopover()).save(QStringLiteral(QUIBO_BINARY_DIR "/renders/composer-picker-end.png"));
        scroll->verticalScrollBar()->setValue(0);
    }
    // Every title shows whole inside its own column, wrapping where it is long.
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        const QLabel* title = toggles[i]->titleLabel();
        SCOPED_TRACE(title->text().toStdString());
        EXPECT_LE(title->geometry().right(), toggles[i]->width() - 1);
        const QRect needed = QFontMetrics(title->font()).boundingRect(QRect(0, 0, title->width(), 1000),
                                                                      Qt::TextWordWrap, title->text());
        EXPECT_LE(needed.width(), title->width());
        EXPECT_LE(needed.height(), title->height());
        if (i % 2 == 0 && i + 1 < toggles.size()) {
            EXPECT_LT(toggles[i]->geometry().right(), toggles[i + 1]->geometry().left());
        }
    }

    click(toggles[1]);
    click(toggles[16]);
    const std::set<PromptTechnique> chosen{PromptTechnique::role, PromptTechnique::verification,
                                           PromptTechnique::acceptanceCriteria};
    EXPECT_EQ(m.customTechniques(), chosen);
    EXPECT_EQ(Preferences::customTechniques(), chosen);
    click(toggles[16]);
    click(toggles[16]);
    EXPECT_EQ(Preferences::customTechniques(), chosen) << "checked and unchecked again: as it was";

    // Another mode and back keeps the set; the picker goes with the button.
    page.techniquePopover()->dismiss();
    EXPECT_FALSE(page.showTechniques());
    m.setMode(PromptMode::basic);
    EXPECT_FALSE(page.techniquesButton()->isVisible());
    m.setMode(PromptMode::custom);
    EXPECT_EQ(m.customTechniques(), chosen);
    click(page.techniquesButton());
    EXPECT_TRUE(page.techniquePicker()->toggles()[1]->isChecked());
}

TEST_F(ComposerTest, TheFooterShowsTheWorkspaceLineAndTheHotKeysThatWork) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    Preferences::setShortcut({49, Shortcut::control | Shortcut::shift}, Preferences::toggleShortcutKey);
    // A value that is not a shortcut reads as the default.
    Preferences::setValue(Preferences::pushToTalkShortcutKey, "not a shortcut");
    ComposerView& page = open();
    EXPECT_EQ(page.shortcutHintLabel()->text(), "Ctrl+Shift+Space toggle · hold Ctrl+Alt+D to dictate");
    EXPECT_EQ(page.dictationButton()->help(), "Dictate (or hold Ctrl+Alt+D)");
    EXPECT_EQ(page.dictationButton()->symbol(), "mic");
    EXPECT_TRUE(page.chooseWorkspaceButton()->isVisible());
    EXPECT_FALSE(page.componentsLabel()->isVisible());
    saveRender("empty");

    // Once the desktop or the grabs have answered, the keys that work, which need not be the
    // stored chords; a chord that works nowhere says so.
    using Binding = ShortcutBindings::Binding;
    auto& bindings = m.shortcutBindings();
    bindings.setHolder(ShortcutBindings::Holder::desktop);
    bindings.setToggle(Binding::bound("Meta+Space", true));
    bindings.setPushToTalk(Binding::unbound());
    EXPECT_EQ(page.shortcutHintLabel()->text(), "Meta+Space toggle · no dictation shortcut");
    EXPECT_EQ(page.dictationButton()->help(), "Dictate");
    saveRender("footer-unbound");
    // Quibo's own grab stands in for the chord the desktop left unbound.
    bindings.setPushToTalk(Binding::unbound().withOwnGrab("Ctrl+Alt+D"));
    EXPECT_EQ(page.shortcutHintLabel()->text(), "Meta+Space toggle · hold Ctrl+Alt+D to dictate");
    bindings.setToggle(Binding::failed("Not set: the desktop refused it."));
    EXPECT_EQ(page.shortcutHintLabel()->text(), "No toggle shortcut · hold Ctrl+Alt+D to dictate");
    // A chord on its way to the desktop does nothing until the desktop holds it.
    bindings.setPushToTalk(Binding::waiting("Ctrl+Alt+D"));
    EXPECT_EQ(page.shortcutHintLabel()->text(), "No toggle shortcut · no dictation shortcut");
    EXPECT_EQ(page.dictationButton()->help(), "Dictate");
    saveRender("footer-waiting");
    bindings.setToggle(Binding{});
    bindings.setPushToTalk(Binding{});
    bindings.setHolder(ShortcutBindings::Holder::keyGrabs);

    lumeno::Workspace shop;
    shop.id = lumeno::UUID::random();
    shop.name = "shop";
    m.setCurrent(shop);
    EXPECT_FALSE(page.chooseWorkspaceButton()->isVisible());
    EXPECT_FALSE(page.componentsLabel()->isVisible()) << "no graph yet, nothing on the left";
    m.setWorkspaceGraph(lumeno::CodebaseGraph{});
    ASSERT_TRUE(page.componentsLabel()->isVisible());
    EXPECT_EQ(page.componentsLabel()->text(), "0 components in context");
    EXPECT_EQ(page.componentsLabel()->toolTip(), "Context comes from local workspace analysis.");

    // The workspace line adds the chosen folder as a workspace; a cancelled choice adds none.
    m.setCurrent(std::nullopt);
    ASSERT_TRUE(page.chooseWorkspaceButton()->isVisible());
    AppActions::install({[] { return std::optional<std::filesystem::path>(); }, {}});
    click(page.chooseWorkspaceButton());
    settle();
    EXPECT_TRUE(store->workspaces().empty());
    const auto blog = project("blog");
    AppActions::install({[blog] { return std::optional<std::filesystem::path>(blog); }, {}});
    click(page.chooseWorkspaceButton());
    EXPECT_TRUE(waitUntil([&] { return m.current() && m.current()->name == "blog"; }));
    AppActions::install({});
}

TEST(ComposerTexts, DictationHelpAndTheCapsuleFollowTheDictationState) {
    const std::optional<std::string> pushToTalk = "Ctrl+Alt+D";
    struct Case {
        State state;
        bool expanded;
        const char* help;
        bool capsule;
        const char* capsuleText;
    };
    const Case cases[] = {
        {State::idle(), true, "Dictate (or hold Ctrl+Alt+D)", false, ""},
        {State::recording(), true, "Stop dictation", true, "Listening…"},
        {State::recording(), false, "Stop dictation", false, "Listening…"},
        {State::transcribing(), true, "Dictate (or hold Ctrl+Alt+D)", true, "Transcribing on this computer…"},
        {State::failed("No microphone"), true, "Dictate (or hold Ctrl+Alt+D)", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.help);
        EXPECT_EQ(ComposerView::dictationHelp(c.state, pushToTalk), c.help);
        EXPECT_EQ(DictationCapsule::shows(c.state, c.expanded), c.capsule);
        EXPECT_EQ(DictationCapsule::text(c.state), c.capsuleText);
    }
    EXPECT_EQ(ComposerView::dictationHelp(State::idle(), std::nullopt), "Dictate");
    struct Hint {
        std::optional<std::string> toggle, pushToTalk;
        const char* text;
    };
    const Hint hints[] = {
        {"Ctrl+Alt+Space", "Ctrl+Alt+D", "Ctrl+Alt+Space toggle · hold Ctrl+Alt+D to dictate"},
        {std::nullopt, "Ctrl+Alt+D", "No toggle shortcut · hold Ctrl+Alt+D to dictate"},
        {"Meta+Space", std::nullopt, "Meta+Space toggle · no dictation shortcut"},
        {std::nullopt, std::nullopt, "No toggle shortcut · no dictation shortcut"},
    };
    for (const auto& hint : hints) EXPECT_EQ(ComposerView::shortcutHint(hint.toggle, hint.pushToTalk), hint.text);
    EXPECT_EQ(ComposerView::componentsInContext(42), "42 components in context");
}

TEST(DictationCapsule, ACapsuleOfTheSurfaceGreyOutlinedAndFadedInAtOnceUnderReduceMotion) {
    Theme::setReduceMotionOverride(true);
    for (State state : {State::recording(), State::transcribing()}) {
        DictationCapsule capsule;
        capsule.setState(state, true);
        capsule.setLevels(std::vector<float>(28, 0.5f));
        capsule.resize(capsule.sizeHint());
        EXPECT_TRUE(capsule.isVisible() || capsule.isPresented());
        const QImage image = render(capsule);
        image.save(QStringLiteral(QUIBO_BINARY_DIR "/renders/composer-capsule-%1.png")
                       .arg(state.kind == State::Kind::recording ? "recording" : "transcribing"));
        const int mid = image.height() / 2;
        EXPECT_EQ(greyOnWhite(image, image.width() - 4, mid), 247) << "the capsule's fill";
        EXPECT_NEAR(greyOnWhite(image, image.width() - 1, mid), 229, 2) << "its outline";
        EXPECT_EQ(alphaAt(image, 0, 0), 0) << "a capsule, not a box";
        capsule.setState(State::idle(), true);
        EXPECT_FALSE(capsule.isPresented());
        EXPECT_FALSE(capsule.isVisible());
    }
    Theme::setReduceMotionOverride(std::nullopt);
}

TEST_F(ComposerTest, ADictationFailureTakesTheWorkspaceLineUntilDismissed) {
    // No sound server: starting a dictation fails, as on a computer without a microphone.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/quibo-test-pulse", 1);
    AppModel& m = makeModel();
    ComposerView& page = open();
    m.voice().start();
    // Either way it goes on: a start that never leaves idle is skipped below as one that did not fail.
    static_cast<void>(QTest::qWaitFor([&] { return m.voice().state().kind != State::Kind::idle; }, 5000));
    const auto kind = m.voice().state().kind;
    if (kind == State::Kind::recording) m.voice().stop();
    ::unsetenv("PULSE_SERVER");
    if (kind != State::Kind::failed) GTEST_SKIP() << "dictation did not fail to start here";

    settle();
    EXPECT_TRUE(page.dictationFailure()->isVisible());
    EXPECT_FALSE(page.chooseWorkspaceButton()->isVisible());
    EXPECT_EQ(page.dismissButton()->text(), "Dismiss");
    saveRender("dictation-failed");
    click(page.dismissButton());
    EXPECT_EQ(m.voice().state().kind, State::Kind::idle);
    EXPECT_FALSE(page.dictationFailure()->isVisible());
    EXPECT_TRUE(page.chooseWorkspaceButton()->isVisible());
}

