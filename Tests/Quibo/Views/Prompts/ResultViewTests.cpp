// The result page over a real application model: what it shows for the model's plan, how its
// view state moves, and what its controls ask of the model. Renders of a long plan are written
// to build/result-prompt.png and build/result-plan.png for a person to look at.

#include "Views/Prompts/ResultView.hpp"

#include "AppModelTesting.hpp"
#include "EventLoopWaiting.hpp"
#include "LoginPlanSample.hpp"
#include "RenderTesting.hpp"
#include "ScriptedProvider.hpp"
#include "WidgetEvents.hpp"

#include "Services/Inference/LocalModelManager.hpp"
#include "Views/Prompts/ChipRow.hpp"
#include "Views/Prompts/PlanDetails.hpp"
#include "Views/Theme/Chip.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/LoadingState.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/Theme.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quibo;
using namespace quibo::testing;
using lumeno::LLMError;
using lumeno::ModelPlan;
using lumeno::testing::loginPlan;
using lumeno::testing::loginRequest;
using lumeno::testing::ScriptedProvider;
using Banner = AppModel::Banner;
using Route = AppModel::Route;
using Tab = ResultView::Tab;

namespace {

constexpr QSize pageSize{640, 470};

lumeno::PromptPlan chainedPlan() {
    lumeno::PromptPlan plan;
    plan.id = lumeno::UUID::random();
    plan.originalPrompt = "Add rate limiting to the login endpoint";
    plan.optimizedPrompt = "The full prompt.";
    plan.chainedPrompts = {"Step one prompt.", "Step two prompt.", "Step three prompt."};
    plan.intent = "Add rate limiting";
    plan.taskType = lumeno::TaskType::feature;
    plan.provider = "local";
    return plan;
}

lumeno::PromptPlan longPlan() {
    lumeno::PromptPlan plan = chainedPlan();
    plan.originalPrompt = std::string(loginRequest) + "\nAlso log every lockout with the user's id and the time.\n"
                                                      "And keep the admin accounts exempt.";
    std::string prompt = "You are a careful backend engineer working in this repository.\n\n## Goal\n";
    for (int line = 1; line <= 40; ++line)
        prompt += "- Requirement " + std::to_string(line) +
                  ": lock the account for 15 minutes after 5 failed login attempts, and keep the session handling "
                  "exactly as it is today.\n";
    plan.optimizedPrompt = prompt;
    plan.provider = LocalModelManager::mainModelID;
    plan.revisionOf = lumeno::UUID::random();
    plan.validation = {{"auth", "tests"}, true, true};
    plan.confirmedRequirements = {"Lock for 15 minutes after 5 failures", "Keep the existing error messages"};
    plan.suggestedDecisions = {"Count failures per account, not per address"};
    plan.constraints = {"Don't change the session handling, the cookie names, the token lifetimes or the way the "
                        "middleware orders its checks; the mobile clients depend on every one of them staying as it is."};
    plan.tasks = {{"T1", "Inspect the login endpoint", "", {}},
                  {"T2", "Add the lockout", "", {"T1"}},
                  {"T3", "Test the lockout", "", {"T2"}},
                  {"T4", "Wire the view", "", {"T1", "T3"}}};
    plan.successCriteria = {"The account locks after 5 failed attempts."};
    plan.verificationInstructions = {"Run the login tests.", "Try six wrong passwords by hand."};
    plan.codeReferences = {{"src/auth/login.ts", "handleLogin", "handles the login request", lumeno::CodeReference::Source::graph},
                           {"src/auth/session.ts", std::nullopt, "must stay unchanged", lumeno::CodeReference::Source::model}};
    plan.plannedComponents = {{"c1", "Lockout store", lumeno::ComponentType::database, {"c2"}}};
    plan.iterationLimit = 3;
    plan.notices = {"Two terms of the request were missing; the original request is quoted."};
    plan.selectedTechniques = {lumeno::PromptTechnique::role, lumeno::PromptTechnique::constraints,
                               lumeno::PromptTechnique::verification};
    return plan;
}

std::vector<QString> segmentTitles(Segmented* picker) {
    std::vector<QString> titles;
    for (QAbstractButton* item : picker->items()) titles.push_back(item->text());
    return titles;
}

void pick(Segmented* picker, int index) {
    click(picker->items().at(std::size_t(index)));
    settle();
}

void type(REditor* editor, const QString& text) {
    editor->textEdit()->setPlainText(text);
    settle();
}

bool shows(QWidget* widget) { return widget->isVisibleTo(widget->window()); }

// The buttons on screen that read "Cancel".
int cancelButtons(ResultView& view) {
    int count = 0;
    for (RButton* button : view.findChildren<RButton*>())
        if (button->title() == "Cancel" && shows(button)) ++count;
    return count;
}

void waitOnWorker(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Generates until the user cancels.
ScriptedProvider::Step untilCancelled(std::shared_ptr<std::atomic<bool>> entered) {
    return [entered](const lumeno::OptimizationRequest&, const lumeno::CancellationToken& cancellation) -> ModelPlan {
        *entered = true;
        waitOnWorker([&] { return cancellation.isCancelled(); });
        throw LLMError::cancelled();
    };
}

class ResultViewTest : public AppModelTest {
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

    ResultView& open(std::optional<lumeno::PromptPlan> plan) {
        AppModel& m = model ? *model : makeModel();
        if (plan) m.setPlan(*plan);
        view = std::make_unique<ResultView>(m);
        view->resize(pageSize);
        view->show();
        settle();
        return *view;
    }

    ScriptedProvider& script(std::vector<ScriptedProvider::Step> steps) {
        auto scripted = std::make_shared<ScriptedProvider>(std::move(steps), LocalModelManager::mainModelID);
        model->setProviderFactory([scripted] { return scripted; });
        return *scripted;
    }

    // A plan made by the real flow and stored in history.
    const lumeno::PromptPlan& optimized() {
        Preferences::setAskForMissingInformation(false);
        AppModel& m = makeModel();
        script(std::vector<ScriptedProvider::Step>(8, ScriptedProvider::returns(loginPlan())));
        m.setInput(loginRequest);
        finish(m.optimize());
        return *m.plan();
    }

    std::string shownText() const { return view->promptText()->text().toStdString(); }

    std::unique_ptr<ResultView> view;
};

}  // namespace

TEST_F(ResultViewTest, WithoutAPlanItInvitesToWriteOneAndNewPromptComesBackToIt) {
    ResultView& v = open(std::nullopt);
    ASSERT_TRUE(shows(v.emptyState()));
    EXPECT_EQ(v.emptyState()->titleLabel()->text(), "No prompt yet");
    EXPECT_EQ(v.emptyState()->detailLabel()->text(), "Write a request and choose Optimize.");
    model->setRoute(Route::result);
    click(v.emptyState()->actionButton());
    EXPECT_EQ(model->route(), Route::compose);

    model->setInput("Add a logout button");
    model->setPlan(chainedPlan());
    model->setRoute(Route::result);
    settle();
    EXPECT_FALSE(shows(v.emptyState()));
    // The plan's notice, shown as a warning, goes with the plan it was about.
    model->show("Two terms of the request were missing; the original request is quoted.", Banner::Kind::warning);
    click(v.newPromptButton());
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_EQ(model->input(), "");
    EXPECT_EQ(model->plan(), std::nullopt);
    EXPECT_EQ(model->route(), Route::compose);
    EXPECT_TRUE(shows(v.emptyState()));
    EXPECT_EQ(v.newPromptButton()->help(), "New prompt");
}

TEST_F(ResultViewTest, StepsShowTheirPromptOnThePromptTabAndCopyTakesTheFullPromptOnThePlanTab) {
    ResultView& v = open(chainedPlan());
    EXPECT_EQ(segmentTitles(v.tabPicker()), (std::vector<QString>{"Prompt", "Plan"}));
    ASSERT_TRUE(shows(v.stepPicker()));
    EXPECT_EQ(segmentTitles(v.stepPicker()), (std::vector<QString>{"Full", "Step 1", "Step 2", "Step 3"}));
    EXPECT_EQ(shownText(), "The full prompt.");

    pick(v.stepPicker(), 2);
    EXPECT_EQ(v.stage(), 1);
    EXPECT_EQ(shownText(), "Step two prompt.");
    click(v.copyButton());
    pick(v.tabPicker(), 1);
    EXPECT_FALSE(shows(v.stepPicker()));
    EXPECT_TRUE(shows(v.planDetails()));
    emit v.copyShortcut()->activated();
    EXPECT_EQ(clipboard, (std::vector<std::string>{"Step two prompt.", "The full prompt."}));
    EXPECT_EQ(model->banner(), (Banner{"Copied.", Banner::Kind::info}));

    pick(v.tabPicker(), 0);
    EXPECT_EQ(v.stepPicker()->selectedIndex(), 2);
    EXPECT_EQ(shownText(), "Step two prompt.");

    // Without chained prompts there is no step picker, and the full prompt is shown and copied.
    lumeno::PromptPlan single = chainedPlan();
    single.chainedPrompts.clear();
    model->setPlan(single);
    settle();
    EXPECT_FALSE(shows(v.stepPicker()));
    EXPECT_EQ(shownText(), "The full prompt.");
    EXPECT_EQ(v.copyShortcut()->key(), QKeySequence("Ctrl+Shift+C"));
    EXPECT_EQ(v.copyButton()->toolTip(), "Copy the prompt (Ctrl+Shift+C)");
}

TEST_F(ResultViewTest, ChipsSayWhoBuiltThePromptWhatKindItIsAndWhetherTheIntentWasKept) {
    ResultView& v = open(chainedPlan());
    EXPECT_EQ(v.providerChip()->text(), "Local rules");
    EXPECT_EQ(v.taskTypeChip()->text(), "feature");
    EXPECT_FALSE(shows(v.updatedChip()));
    EXPECT_FALSE(shows(v.intentChip()));

    lumeno::PromptPlan plan = longPlan();
    plan.chainedPrompts.clear();
    model->setPlan(plan);
    settle();
    EXPECT_EQ(v.providerChip()->text(), "Qwen3 · on-device");
    ASSERT_TRUE(shows(v.providerChip()));
    ASSERT_TRUE(shows(v.updatedChip()));
    EXPECT_EQ(v.updatedChip()->text(), "Updated");
    EXPECT_LT(v.providerChip()->x(), v.updatedChip()->x());
    EXPECT_LT(v.updatedChip()->x(), v.taskTypeChip()->x());
    ASSERT_TRUE(shows(v.intentChip()));
    EXPECT_EQ(v.intentChip()->text(), "Original quoted");
    EXPECT_TRUE(v.intentChip()->toolTip().endsWith(": auth, tests"));

    // Beside a step picker whole chips give way instead of widening the panel: "Updated" first,
    // then the task type; who built the prompt stays.
    model->setPlan(longPlan());
    settle();
    EXPECT_EQ(render(v).width(), pageSize.width());
    EXPECT_TRUE(shows(v.providerChip()));
    EXPECT_FALSE(shows(v.updatedChip()));
    EXPECT_TRUE(shows(v.intentChip()));
    EXPECT_LT(v.providerChip()->x(), v.intentChip()->x());
    EXPECT_LE(v.intentChip()->mapTo(&v, QPoint(v.intentChip()->width(), 0)).x(),
              pageSize.width() - ResultView::horizontalPadding);
    EXPECT_GE(v.providerChip()->mapTo(&v, QPoint()).x(),
              v.stepPicker()->mapTo(&v, QPoint(v.stepPicker()->width(), 0)).x());
    EXPECT_GE(v.chips()->mapTo(&v, QPoint()).x(), v.stepPicker()->mapTo(&v, QPoint(v.stepPicker()->width(), 0)).x());
}

TEST_F(ResultViewTest, ANewPlanPutsTheViewStateBackAndAnEditOfTheSamePlanDoesNot) {
    ResultView& v = open(chainedPlan());
    pick(v.stepPicker(), 2);
    click(v.editOutputButton());
    type(v.promptEditor(), "an edit in progress");
    click(v.addContextButton());
    click(v.editOutputButton());  // disabled while the editor was left: nothing happens
    type(v.contextEditor(), "a detail");
    pick(v.tabPicker(), 1);
    ASSERT_TRUE(v.isAddingContext());

    // The same plan changed in memory keeps everything.
    lumeno::PromptPlan same = *model->plan();
    same.optimizedPrompt = "changed in memory";
    model->setPlan(same);
    settle();
    EXPECT_EQ(v.tab(), Tab::plan);
    EXPECT_EQ(v.additionalContext(), "a detail");

    model->setPlan(chainedPlan());
    settle();
    EXPECT_EQ(v.stage(), -1);
    EXPECT_EQ(v.tab(), Tab::prompt);
    EXPECT_FALSE(v.isEditing());
    EXPECT_EQ(v.editedText(), "");
    EXPECT_EQ(v.additionalContext(), "");
    EXPECT_FALSE(v.isAddingContext());
    EXPECT_FALSE(v.contextFocused());
    EXPECT_FALSE(shows(v.contextEditor()));
    EXPECT_EQ(v.contextEditor()->text(), "");
    EXPECT_TRUE(shows(v.promptText()));
    EXPECT_EQ(shownText(), "The full prompt.");

    // A plan gone and another one come is a first display, not a change of plan.
    pick(v.tabPicker(), 1);
    model->setPlan(std::nullopt);
    model->setPlan(chainedPlan());
    settle();
    EXPECT_EQ(v.tab(), Tab::plan);
}

TEST_F(ResultViewTest, EditingAStepLeavesTheFullPromptAndTheStoredPlanAlone) {
    const lumeno::PromptPlan generated = optimized();
    lumeno::PromptPlan plan = generated;
    plan.chainedPrompts = {"first step", "second step"};
    model->setPlan(plan);
    ResultView& v = open(std::nullopt);

    pick(v.tabPicker(), 1);
    EXPECT_FALSE(v.editOutputButton()->isEnabled());
    pick(v.tabPicker(), 0);
    pick(v.stepPicker(), 2);
    click(v.editOutputButton());
    ASSERT_TRUE(v.isEditing());
    EXPECT_EQ(v.editOutputButton()->title(), "Done");
    EXPECT_EQ(v.promptEditor()->text(), "second step");
    EXPECT_EQ(v.promptEditor()->textEdit()->accessibleName(), "Edit optimized prompt");
    type(v.promptEditor(), "second step, edited");

    // The plan tab hides the editor and disables Done; its text waits.
    pick(v.tabPicker(), 1);
    EXPECT_FALSE(shows(v.promptEditor()));
    EXPECT_FALSE(v.editOutputButton()->isEnabled());
    pick(v.tabPicker(), 0);
    EXPECT_EQ(v.promptEditor()->text(), "second step, edited");

    click(v.editOutputButton());
    EXPECT_FALSE(v.isEditing());
    ASSERT_TRUE(model->plan());
    EXPECT_EQ(model->plan()->id, generated.id);
    EXPECT_EQ(model->plan()->chainedPrompts, (std::vector<std::string>{"first step", "second step, edited"}));
    EXPECT_EQ(model->plan()->optimizedPrompt, generated.optimizedPrompt);
    EXPECT_EQ(model->plan()->updatedAt, generated.updatedAt);
    EXPECT_EQ(v.stage(), 1);  // no reset: the same plan
    EXPECT_EQ(shownText(), "second step, edited");

    // The full prompt, edited and copied; the store keeps the generated text.
    pick(v.stepPicker(), 0);
    click(v.editOutputButton());
    type(v.promptEditor(), "the full prompt, edited");
    click(v.copyButton());
    click(v.editOutputButton());
    click(v.copyButton());
    EXPECT_EQ(clipboard, (std::vector<std::string>{generated.optimizedPrompt, "the full prompt, edited"}));
    EXPECT_EQ(model->plan()->chainedPrompts[1], "second step, edited");
    const auto stored = store->recentPlans("", 10);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].optimizedPrompt, generated.optimizedPrompt);
}

// Keys typed right after Edit output go into its editor, after the prompt's last character, as
// the user expects of an editor opened on a text; no click into it is needed first.
TEST_F(ResultViewTest, EditOutputTakesTheKeyboardWithTheCaretAtTheEnd) {
    ResultView& v = open(chainedPlan());
    v.window()->activateWindow();
    pick(v.stepPicker(), 2);
    click(v.editOutputButton());
    ASSERT_TRUE(v.isEditing());
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), v.promptEditor()->textEdit());
    QTest::keyClicks(QApplication::focusWidget(), " Then ship it.");
    EXPECT_EQ(v.promptEditor()->text().toStdString(), "Step two prompt. Then ship it.");
    if (const char* folder = std::getenv("QUIBO_RENDER_DIR")) render(v).save(QString(folder) + "/result-edit-output.png");

    click(v.editOutputButton());
    EXPECT_EQ(model->plan()->chainedPrompts[1], "Step two prompt. Then ship it.");
}

TEST_F(ResultViewTest, AddContextLeavesEditingFocusesTheDetailShortlyAfterAndCancelClearsIt) {
    ResultView& v = open(chainedPlan());
    pick(v.stepPicker(), 1);
    click(v.editOutputButton());
    type(v.promptEditor(), "unsaved edit");
    v.window()->activateWindow();

    click(v.addContextButton());
    EXPECT_TRUE(v.isAddingContext());
    EXPECT_TRUE(shows(v.contextEditor()));
    EXPECT_EQ(v.addContextButton()->title(), "Cancel");
    EXPECT_FALSE(v.isEditing());
    EXPECT_EQ(v.tab(), Tab::prompt);
    EXPECT_EQ(v.stage(), -1);
    EXPECT_EQ(v.editedText(), "unsaved edit");
    EXPECT_EQ(model->plan()->chainedPrompts[0], "Step one prompt.");
    EXPECT_FALSE(v.contextFocused());  // not before the editor is on screen
    EXPECT_TRUE(waitUntil([&] { return v.contextFocused(); }));

    EXPECT_FALSE(v.reoptimizeButton()->isEnabled());
    type(v.contextEditor(), "  \n\t ");
    EXPECT_FALSE(v.reoptimizeButton()->isEnabled());
    type(v.contextEditor(), "Use Redis");
    EXPECT_TRUE(v.reoptimizeButton()->isEnabled());

    click(v.addContextButton());
    EXPECT_FALSE(v.isAddingContext());
    EXPECT_FALSE(shows(v.contextEditor()));
    EXPECT_EQ(v.additionalContext(), "");
    EXPECT_FALSE(v.contextFocused());
    click(v.addContextButton());
    EXPECT_EQ(v.contextEditor()->text(), "");
    EXPECT_EQ(v.contextEditor()->textEdit()->accessibleName(), "Additional prompt context");
}

TEST_F(ResultViewTest, ReoptimizingKeepsTheDetailWhenItFailsAndShowsTheRevisionWhenItWorks) {
    const lumeno::PromptPlan shown = optimized();
    script({ScriptedProvider::fails(LLMError::unavailable("out of memory")), ScriptedProvider::returns(loginPlan()),
            ScriptedProvider::returns(loginPlan())});
    ResultView& v = open(std::nullopt);
    click(v.addContextButton());
    type(v.contextEditor(), "Keep the lockout in Redis.");

    click(v.reoptimizeButton());
    ASSERT_TRUE(waitUntil([&] { return !model->isOptimizing() && model->banner(); }));
    settle();
    EXPECT_EQ(model->banner()->kind, Banner::Kind::error);
    EXPECT_EQ(model->plan()->id, shown.id);
    EXPECT_TRUE(v.isAddingContext());
    EXPECT_EQ(v.additionalContext(), "Keep the lockout in Redis.");

    click(v.reoptimizeButton());
    ASSERT_TRUE(waitUntil([&] { return model->plan()->id != shown.id && !v.isAddingContext(); }));
    EXPECT_EQ(model->plan()->revisionOf, shown.id);
    EXPECT_EQ(v.additionalContext(), "");
    EXPECT_TRUE(shows(v.updatedChip()));
    EXPECT_EQ(store->recentPlans("", 10).size(), 2u);
}

TEST_F(ResultViewTest, WhileRegeneratingThePromptIsDimmedUnderALabelAndCancelStopsTheRun) {
    const lumeno::PromptPlan shown = optimized();
    const auto entered = std::make_shared<std::atomic<bool>>(false);
    script({untilCancelled(entered)});
    ResultView& v = open(std::nullopt);
    click(v.addContextButton());
    type(v.contextEditor(), "a detail");
    EXPECT_EQ(v.regenerateShortcut()->key(), QKeySequence("Ctrl+Shift+R"));
    EXPECT_EQ(v.regenerateButton()->toolTip(), "Build the prompt again (Ctrl+Shift+R)");

    click(v.regenerateButton());
    ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
    settle();
    EXPECT_EQ(v.dimming(), 1.0);  // at once under Reduce Motion
    EXPECT_TRUE(shows(v.loadingOverlay()));
    EXPECT_EQ(v.loadingOverlay()->label(), "Regenerating…");
    // One Cancel a meaning: the run's on the button that started it, and the detail editor's
    // own (disabled while the run lasts); Re-optimize waits.
    EXPECT_EQ(v.regenerateButton()->title(), "Cancel");
    EXPECT_TRUE(v.regenerateButton()->isEnabled());
    EXPECT_EQ(v.reoptimizeButton()->title(), "Re-optimize");
    EXPECT_FALSE(v.reoptimizeButton()->isEnabled());
    EXPECT_EQ(cancelButtons(v), 2);
    EXPECT_FALSE(v.addContextButton()->isEnabled());
    EXPECT_FALSE(v.contextEditor()->isEnabled());
    EXPECT_FALSE(v.editOutputButton()->isEnabled());
    for (QWidget* usable : std::initializer_list<QWidget*>{v.copyButton(), v.saveButton(), v.editRequestButton(),
                                                           v.agentMenuButton(), v.newPromptButton()})
        EXPECT_TRUE(usable->isEnabled()) << usable->metaObject()->className();
    const QImage dimmed = render(v);
    dimmed.save(QUIBO_BINARY_DIR "/result-regenerating.png");
    // "Regenerating…" stands on a white card over the dimmed prompt: round its spinner and label,
    // nothing of the prompt shows through.
    LoadingState* overlay = v.loadingOverlay();
    const QRect card = overlay->cardRect().toAlignedRect().translated(overlay->mapTo(&v, QPoint()));
    ASSERT_FALSE(card.isEmpty());
    const QRect inside = card.adjusted(4, 4, -4, -4);
    const QRect cardInk = inkBounds(dimmed, 250, inside);
    ASSERT_FALSE(cardInk.isEmpty());
    EXPECT_GE(cardInk.top() - card.top(), Theme::Space::md - 1);
    EXPECT_GE(card.bottom() - cardInk.bottom(), Theme::Space::md - 1);
    EXPECT_GE(cardInk.left() - card.left(), Theme::Space::md);
    EXPECT_GE(card.right() - cardInk.right(), Theme::Space::md);
    // Add context, clicked and then disabled, does not hand a focus ring to the next button.
    EXPECT_EQ(qobject_cast<RButton*>(QApplication::focusWidget()), nullptr);

    // The shortcut cancels exactly as the button would; the run ends without a banner.
    emit v.regenerateShortcut()->activated();
    ASSERT_TRUE(waitUntil([&] { return !model->isOptimizing(); }));
    settle();
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_EQ(model->plan()->id, shown.id);
    EXPECT_EQ(v.additionalContext(), "a detail");
    EXPECT_EQ(v.dimming(), 0.0);
    EXPECT_FALSE(shows(v.loadingOverlay()));
    EXPECT_EQ(v.regenerateButton()->title(), "Regenerate");

    // The prompt's first line, clear of the overlay, is lighter dimmed than at rest, yet still there.
    const QImage rest = render(v);
    const QRect firstLine(v.promptText()->mapTo(&v, QPoint()), QSize(v.promptText()->width(), 20));
    const QRect ink = inkBounds(rest, 128, firstLine);
    ASSERT_FALSE(ink.isEmpty());
    int darkestDimmed = 255;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) darkestDimmed = std::min(darkestDimmed, greyOnWhite(dimmed, x, y));
    EXPECT_GT(darkestDimmed, 128);
    EXPECT_LT(darkestDimmed, 230);
}

TEST_F(ResultViewTest, AReoptimizationShowsItsCancelOnTheReoptimizeButtonAndTheShortcutStopsIt) {
    const lumeno::PromptPlan shown = optimized();
    const auto entered = std::make_shared<std::atomic<bool>>(false);
    script({untilCancelled(entered)});
    ResultView& v = open(std::nullopt);
    click(v.addContextButton());
    type(v.contextEditor(), "Keep the lockout in Redis.");
    click(v.reoptimizeButton());
    ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
    settle();
    EXPECT_EQ(v.reoptimizeButton()->title(), "Cancel");
    EXPECT_TRUE(v.reoptimizeButton()->isEnabled());
    EXPECT_EQ(v.regenerateButton()->title(), "Regenerate");
    EXPECT_FALSE(v.regenerateButton()->isEnabled());
    EXPECT_EQ(cancelButtons(v), 2);

    emit v.regenerateShortcut()->activated();
    ASSERT_TRUE(waitUntil([&] { return !model->isOptimizing(); }));
    settle();
    EXPECT_EQ(model->plan()->id, shown.id);
    EXPECT_EQ(v.reoptimizeButton()->title(), "Re-optimize");
    EXPECT_EQ(v.regenerateButton()->title(), "Regenerate");
    EXPECT_TRUE(v.regenerateButton()->isEnabled());
}

TEST_F(ResultViewTest, TheAgentMenuListsTheAgentsChecksTheChosenOneAndFallsBackToOtherAgent) {
    ResultView& v = open(chainedPlan());
    model->setAgentID("no-such-agent");
    settle();
    EXPECT_EQ(v.agentMenuButton()->text(), "For Other agent");
    const auto items = v.agentMenu()->actions();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items.front()->text(), "Claude Code");
    for (QAction* item : items) EXPECT_TRUE(item->icon().isNull()) << item->text().toStdString();

    items[1]->trigger();
    EXPECT_EQ(model->agentID(), "codex");
    EXPECT_EQ(Preferences::agentID(), "codex");
    EXPECT_EQ(v.agentMenuButton()->text(), "For Codex");
    EXPECT_FALSE(v.agentMenu()->actions()[1]->icon().isNull());
    EXPECT_TRUE(v.agentMenu()->actions()[0]->icon().isNull());
    EXPECT_EQ(v.agentMenuButton()->toolTip(), "Where you'll paste the prompt");
}

TEST_F(ResultViewTest, EditTheRequestAndSaveWithoutAWorkspace) {
    ResultView& v = open(chainedPlan());
    EXPECT_EQ(v.requestLabel()->text(), "Add rate limiting to the login endpoint");
    click(v.saveButton());
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    EXPECT_EQ(model->banner(), (Banner{"Choose a workspace to save prompts.", Banner::Kind::warning}));
    model->setRoute(Route::result);
    click(v.editRequestButton());
    EXPECT_EQ(model->route(), Route::compose);
}

TEST_F(ResultViewTest, ALongPlanRendersItsPromptCutRequestAndWrappingDetails) {
    ResultView& v = open(longPlan());
    const QImage prompt = render(v);
    EXPECT_EQ(prompt.width(), pageSize.width());
    prompt.save(QUIBO_BINARY_DIR "/result-prompt.png");

    // The request is cut after two lines and ends in an ellipsis.
    const QLabel* request = v.requestLabel();
    EXPECT_TRUE(request->text().endsWith(QStringLiteral("…")));
    EXPECT_LE(request->height(), 2 * request->fontMetrics().lineSpacing() + 2);

    pick(v.tabPicker(), 1);
    const QImage details = render(v);
    details.save(QUIBO_BINARY_DIR "/result-plan.png");
    QStringList lines;
    for (const QLabel* label : v.planDetails()->findChildren<QLabel*>()) lines << label->text();
    EXPECT_TRUE(lines.contains("T4: Wire the view ← T1, T3"));
    EXPECT_TRUE(lines.contains("3 attempts"));
    EXPECT_FALSE(lines.contains("Step one prompt."));

    auto* scroll = qobject_cast<QScrollArea*>(v.planDetails()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    render(v).save(QUIBO_BINARY_DIR "/result-plan-end.png");

    // The long constraint wraps inside the page instead of running past it.
    for (const QLabel* label : v.planDetails()->findChildren<QLabel*>()) {
        if (!label->text().startsWith("Don't change")) continue;
        EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing());
        EXPECT_LE(label->mapTo(&v, QPoint(label->width(), 0)).x(), pageSize.width() - ResultView::horizontalPadding);
    }

    pick(v.tabPicker(), 0);
    click(v.addContextButton());
    type(v.contextEditor(), "Keep the lockout counter in Redis so that every server sees it.");
    render(v).save(QUIBO_BINARY_DIR "/result-context.png");
}
