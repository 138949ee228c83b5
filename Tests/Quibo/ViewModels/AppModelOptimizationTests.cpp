// The optimization flow on the real pipeline and a real store: the planning model is the
// scripted provider, reached through the model's provider factory, except where the real
// managers run the generated models.

#include "ViewModels/AppModel.hpp"
#include "AppModelTesting.hpp"
#include "HubServer.hpp"
#include "LoginPlanSample.hpp"
#include "ScriptedProvider.hpp"

#include "PromptEngineering/TranscriptCleaner.hpp"
#include "Services/Inference/LocalModelManager.hpp"
#include "Text/Text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quibo;
using namespace quibo::testing;
using lumeno::LLMError;
using lumeno::ModelPlan;
using lumeno::OptimizationRequest;
using lumeno::PromptAnswer;
using lumeno::testing::loginPlan;
using lumeno::testing::loginRequest;
using lumeno::testing::ScriptedProvider;
using Banner = AppModel::Banner;
using Route = AppModel::Route;

namespace {

// Asked three questions: "ui.states", "ui.platform", "ui.interaction".
const std::string questionedRequest = "Restyle the header";
// The banner expected when a plan comes from the cache and no model was called.
const char* const reusedText = "Reused the plan from an identical earlier request.";

// Polls every millisecond and blocks its thread without turning an event loop, so it belongs on a
// worker. After two minutes it returns even if the condition does not hold, which keeps a failing
// test from hanging; the caller is not told which of the two happened.
void waitOnWorker(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Answers once the test lets it; the run waits on its worker meanwhile.
ScriptedProvider::Step heldUntil(std::shared_ptr<std::atomic<bool>> released, ModelPlan plan) {
    // The flag and the plan are captured by value: the step runs later on another thread, and the
    // shared pointer keeps the flag alive for as long as the step exists.
    return [released, plan](const OptimizationRequest&, const lumeno::CancellationToken&) {
        waitOnWorker([&] { return released->load(); });
        return plan;
    };
}

// Generates until the user cancels.
ScriptedProvider::Step untilCancelled(std::shared_ptr<std::atomic<bool>> entered) {
    // The return type has to be written out, because the body ends in a throw and would otherwise
    // be deduced as returning nothing.
    return [entered](const OptimizationRequest&, const lumeno::CancellationToken& cancellation) -> ModelPlan {
        *entered = true;
        // Setting the flag first tells the test that the model has been reached, so its cancel
        // hits a generation under way and not one that has yet to start.
        waitOnWorker([&] { return cancellation.isCancelled(); });
        throw LLMError::cancelled();
    };
}

// Repeats one answer, so a test need not know how many calls its runs take. Tests that look at a
// later run remember the number of requests before it and read the entry at that index.
std::vector<ScriptedProvider::Step> answering(const ModelPlan& plan, int calls = 8) {
    return std::vector<ScriptedProvider::Step>(calls, ScriptedProvider::returns(plan));
}

// A plan that is merely shown and not stored. Its random id makes two of them unequal, so a test
// notices when one takes the place of another.
lumeno::PromptPlan shownPlan() {
    lumeno::PromptPlan plan;
    plan.id = lumeno::UUID::random();
    plan.originalPrompt = "Add a logout button";
    plan.optimizedPrompt = "Add a logout button to the header.";
    plan.provider = "local";
    return plan;
}

class AppModelOptimizationTest : public AppModelTest {
protected:
    // The environment belongs to the whole process and would reach later tests. Clearing it here
    // also covers a test that left early through a failed ASSERT.
    void TearDown() override {
        ::unsetenv("HF_ENDPOINT");
        AppModelTest::TearDown();
    }

    // The planning model of every run from now on, named like the local models, so that the
    // plans it makes are reused from the cache.
    ScriptedProvider& script(std::vector<ScriptedProvider::Step> steps,
                             std::string identifier = LocalModelManager::mainModelID) {
        // The factory shares ownership of the provider, so the returned reference stays valid
        // while the model keeps this factory. Resetting the model or setting another factory may
        // end it. A model must have been made before this is called.
        auto scripted = std::make_shared<ScriptedProvider>(std::move(steps), std::move(identifier));
        model->setProviderFactory([scripted] { return scripted; });
        return *scripted;
    }
    // An empty search text matches every plan; the count stops at 500, far above what these tests
    // store.
    std::size_t storedPlans() const { return store->recentPlans("", 500).size(); }
};

}  // namespace

TEST_F(AppModelOptimizationTest, ABlankRequestOnlyWarns) {
    AppModel& m = makeModel();
    ScriptedProvider& provider = script({});
    m.setInput(" \n\t ");
    // Taken after the input was set, so that a difference later can only come from optimize().
    const int layouts = layoutChanges;
    finish(m.optimize());
    EXPECT_EQ(m.banner(), (Banner{"Enter a prompt before optimizing.", Banner::Kind::warning}));
    EXPECT_EQ(m.input(), " \n\t ");
    EXPECT_EQ(m.route(), Route::compose);
    // The three are checked together: a blank request starts no run, shows no plan and opens no
    // questions.
    EXPECT_FALSE(m.isOptimizing() || m.plan() || m.clarification());
    EXPECT_EQ(layoutChanges, layouts);
    EXPECT_TRUE(provider.requests.empty());
}

// Follows one request through the gate: the questions, the answers typed, the run with those
// answers, the note made of them, and a second run that takes the answers from memory.
TEST_F(AppModelOptimizationTest, TheGateAsksContinueSavesTheAnswersAsANoteAndTheyAreRemembered) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    const lumeno::Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, true));
    ScriptedProvider& provider = script(answering(loginPlan()));

    // The blanks around the request are there to be trimmed: the questions, the run and finally
    // the composer all carry the bare text.
    m.setInput("  " + questionedRequest + "\n");
    m.show("Copied.", Banner::Kind::info);
    finish(m.optimize());
    ASSERT_TRUE(m.clarification());
    const auto gaps = m.clarification()->gaps;
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(m.clarification()->requestText, questionedRequest);
    // While the questions are open the model has not been asked anything; the run starts when they
    // are continued or skipped.
    EXPECT_TRUE(provider.requests.empty());
    EXPECT_EQ(m.route(), Route::compose);
    EXPECT_EQ(m.banner(), (Banner{"Copied.", Banner::Kind::info}));  // the gate leaves it

    // An answer of blanks only leaves its question open.
    m.setClarificationAnswer(gaps[0].id, "  Empty and loading states \n");
    m.setClarificationAnswer(gaps[1].id, "   ");
    m.setClarificationAnswer(gaps[2].id, "Collapse on scroll");
    finish(m.continueClarification());
    EXPECT_EQ(m.clarification(), std::nullopt);

    // Answers are trimmed and keep the order of the questions. The second one held blanks, so it
    // is missing here and its question is passed on as unanswered.
    const std::vector<PromptAnswer> answers{{gaps[0].id, gaps[0].question, "Empty and loading states"},
                                            {gaps[2].id, gaps[2].question, "Collapse on scroll"}};
    ASSERT_FALSE(provider.requests.empty());
    EXPECT_EQ(provider.requests[0].userAnswers, answers);
    EXPECT_EQ(provider.requests[0].unansweredQuestions, std::vector<std::string>{gaps[1].question});
    ASSERT_EQ(m.notes().size(), 1u);
    const lumeno::Note note = m.notes()[0];
    EXPECT_EQ(note.title, "Prompt clarifications · ui");
    // The note has one heading for each answered question with the answer below it, so the open
    // question does not appear in it.
    EXPECT_EQ(note.body, "### " + gaps[0].question + "\n\nEmpty and loading states\n\n### " + gaps[2].question +
                             "\n\nCollapse on scroll");
    EXPECT_TRUE(note.includeInContext);
    EXPECT_EQ(note.workspaceID, shop.id);
    EXPECT_EQ(m.route(), Route::result);
    EXPECT_EQ(m.input(), questionedRequest);

    // The same words again, even on Regenerate, run with the remembered answers.
    const std::size_t calls = provider.requests.size();
    // Upper case shows that remembered answers are found whatever the case of the letters.
    m.setInput(lumeno::text::upper(questionedRequest));
    finish(m.optimize(true));
    ASSERT_GT(provider.requests.size(), calls);
    EXPECT_EQ(provider.requests[calls].userAnswers, answers);
    // Remembered answers were saved as a note the first time; using them again must not add a
    // second one.
    EXPECT_EQ(m.notes().size(), 1u);
}

TEST_F(AppModelOptimizationTest, TheGateWorksOffTheMainThreadAndANewerOptimizeOutdatesIt) {
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(answering(loginPlan()));

    // Optimize returns before the questions are worked out: the main thread only waits for them.
    m.setInput(questionedRequest);
    const auto asked = m.optimize();
    // Checked before the event loop has turned again, so questions worked out inside the call
    // itself would already be visible here.
    EXPECT_FALSE(m.clarification());
    finish(asked);
    ASSERT_TRUE(m.clarification());
    EXPECT_EQ(m.clarification()->requestText, questionedRequest);
    m.cancelClarification();

    // A Regenerate of another request while the gate still works: the older questions never show.
    m.setInput(questionedRequest + " and the footer");
    const auto first = m.optimize();
    m.setInput(loginRequest);
    // Regenerate skips the gate and starts a run while the first call is still working out its
    // questions. When those arrive they belong to an outdated call: they are dropped and start no
    // run, hence the single request at the end.
    const auto second = m.optimize(true);
    finish(first);
    finish(second);
    EXPECT_EQ(m.clarification(), std::nullopt);
    ASSERT_TRUE(m.plan());
    EXPECT_EQ(m.plan()->originalPrompt, loginRequest);
    EXPECT_EQ(provider.requests.size(), 1u);
}

TEST_F(AppModelOptimizationTest, AnsweringTheQuestionsOtherwise) {
    // The field "answer" is the way out of the questions, "runs" tells whether it starts a run,
    // and "unanswered" is how many of the three questions that run carries as open.
    struct Case {
        const char* what;
        bool workspace;
        std::function<QFuture<void>(AppModel&)> answer;
        bool runs;
        std::size_t unanswered;
    };
    // One answer out of three leaves two open, and without a workspace there is no place for a
    // note. With nothing typed, or on skip, all three stay open and there is no answer to note, so
    // no case here makes a note.
    const Case cases[] = {
        {"continue without a workspace", false,
         [](AppModel& m) {
             m.setClarificationAnswer(m.clarification()->gaps[0].id, "Empty states");
             return m.continueClarification();
         },
         true, 2},
        {"continue with nothing typed", true, [](AppModel& m) { return m.continueClarification(); }, true, 3},
        {"skip", true, [](AppModel& m) { return m.skipClarification(); }, true, 3},
        {"back", true,
         [](AppModel& m) {
             // Going back is done at once and returns nothing to wait for, so a finished future
             // stands in to fit the common signature.
             m.cancelClarification();
             return QtFuture::makeReadyFuture();
         },
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel& m = makeModel();
        // The name of the case doubles as the folder name, so each case adds a folder of its own
        // and none is refused as a duplicate.
        if (c.workspace) finish(m.select(store->addDirectory(project(c.what)), false));
        ScriptedProvider& provider = script(answering(loginPlan()));
        m.setInput(questionedRequest);
        finish(m.optimize());
        ASSERT_TRUE(m.clarification());
        finish(c.answer(m));
        EXPECT_EQ(m.clarification(), std::nullopt);
        EXPECT_TRUE(m.notes().empty());
        // Going back must leave the model unasked; every other way out must have asked it.
        EXPECT_EQ(provider.requests.empty(), !c.runs);
        if (c.runs) {
            EXPECT_EQ(provider.requests[0].unansweredQuestions.size(), c.unanswered);
            EXPECT_EQ(m.route(), Route::result);
        } else {
            // The same words later run at once, every question unanswered.
            m.setInput(" " + lumeno::text::upper(questionedRequest));
            // Going back counts as an outcome and is remembered: the questions do not come up a
            // second time, and the run goes ahead with all three open and no answers.
            finish(m.optimize());
            EXPECT_EQ(m.clarification(), std::nullopt);
            ASSERT_FALSE(provider.requests.empty());
            EXPECT_EQ(provider.requests[0].unansweredQuestions.size(), 3u);
            EXPECT_TRUE(provider.requests[0].userAnswers.empty());
        }
        // The next case uses the same words and must be asked again, so it starts with a new model
        // that remembers no outcome.
        model.reset();
    }

    // Regenerate asks nothing, also of a request never asked about.
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(answering(loginPlan()));
    m.setInput(questionedRequest);
    finish(m.optimize(true));
    EXPECT_EQ(m.clarification(), std::nullopt);
    EXPECT_FALSE(provider.requests.empty());
}

TEST_F(AppModelOptimizationTest, AnIdenticalRequestReusesTheModelsPlanButNeverALocalOne) {
    // With the gate off, optimize() goes straight to the run or to the cache, and the counts below
    // are not disturbed by questions.
    Preferences::setAskForMissingInformation(false);
    Preferences::setCompletionNotificationsEnabled(true);
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(answering(loginPlan()));
    m.setInput(std::string("  ") + loginRequest + " \n");
    finish(m.optimize());
    ASSERT_TRUE(m.plan());
    // A copy, because the shown plan is cleared further down and the reused one is compared with
    // this.
    const lumeno::PromptPlan first = *m.plan();
    EXPECT_EQ(first.provider, LocalModelManager::mainModelID);
    EXPECT_EQ(first.originalPrompt, loginRequest);
    EXPECT_EQ(m.input(), loginRequest);
    EXPECT_EQ(m.route(), Route::result);
    EXPECT_EQ(m.promptHistory(), std::vector{first});
    EXPECT_EQ(storedPlans(), 1u);
    EXPECT_EQ(completionsSent, 1);
    const std::size_t calls = provider.requests.size();

    // Leaves the result page and takes the plan away, so that the second optimize() has to bring
    // both back by itself.
    m.setRoute(Route::compose);
    m.setPlan(std::nullopt);
    finish(m.optimize());
    // Equal as a whole, so the stored plan itself is shown and not a new one with the same text.
    // The model gets no further request and nothing is stored twice.
    EXPECT_EQ(m.plan(), first);
    EXPECT_EQ(m.banner(), (Banner{reusedText, Banner::Kind::info}));
    EXPECT_EQ(m.route(), Route::result);
    EXPECT_EQ(provider.requests.size(), calls);
    EXPECT_EQ(storedPlans(), 1u);
    // A reused plan is announced like a fresh one.
    EXPECT_EQ(completionsSent, 2);
    EXPECT_FALSE(m.isOptimizing());

    // Built without a model: made again each time.
    m.setProviderFactory([] { return nullptr; });
    m.setInput("Add a logout button to the settings page");
    finish(m.optimize());
    finish(m.optimize());
    EXPECT_EQ(m.plan()->provider, "local");
    // One plan of the model and two local ones. Had the second local run been taken from the
    // cache, the count would be 2.
    EXPECT_EQ(storedPlans(), 3u);
    EXPECT_EQ(m.banner(), (Banner{"Built locally (no model configured).", Banner::Kind::warning}));
}

// Before a run, its cache key reads the whole request on the run's worker, as the run does; a
// Cancel reaches it there, so a long request's key is not finished for a run that was cancelled.
TEST_F(AppModelOptimizationTest, ACancelReachesTheMakingOfTheRunsCacheKey) {
    Preferences::setAskForMissingInformation(false);
    AppModel& m = makeModel();
    // The key ends with the provider's name: asked for it, the key is all but made.
    struct Named : ScriptedProvider {
        using ScriptedProvider::ScriptedProvider;
        std::string identifier() const override {
            // Counts before handing on, so the number shows whether the making of the key got as
            // far as its last part.
            ++asked;
            return ScriptedProvider::identifier();
        }
        // Mutable because identifier() is const, and atomic because the worker may raise it while
        // the test reads it.
        mutable std::atomic<int> asked = 0;
    };
    auto provider = std::make_shared<Named>(answering(loginPlan()), LocalModelManager::mainModelID);
    model->setProviderFactory([provider] { return provider; });
    m.setInput(loginRequest);
    const auto run = m.optimize();
    ASSERT_TRUE(m.isOptimizing());
    m.cancelOptimization();  // before the run's worker has made the key
    finish(run);
    // Zero means the cancel was noticed before the key reached the provider's name. The cancelled
    // run then asks the model nothing and ends without a banner.
    EXPECT_EQ(provider->asked, 0) << "the key was made for a cancelled run";
    EXPECT_TRUE(provider->requests.empty());
    EXPECT_FALSE(m.isOptimizing());
    EXPECT_EQ(m.banner(), std::nullopt);
}

// Both ways of ending without a plan share one set of checks. They must leave the plan, the page,
// the input, the store and the notifications as they were and differ only in the banner.
TEST_F(AppModelOptimizationTest, AFailedOrCancelledRunChangesNothingAndOnlyAFailureIsShown) {
    Preferences::setAskForMissingInformation(false);
    // With notifications switched off, a count of zero would prove nothing.
    Preferences::setCompletionNotificationsEnabled(true);
    struct Case {
        const char* what;
        bool cancel;
        std::optional<Banner> banner;
    };
    const Case cases[] = {
        {"failure", false, Banner{"The local model could not run: out of memory", Banner::Kind::error}},
        {"cancel", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel& m = makeModel();
        const auto entered = std::make_shared<std::atomic<bool>>(false);
        // The flag is used by the cancelled case only; the failing step throws at once and needs
        // no meeting point with the test.
        script({c.cancel ? untilCancelled(entered) : ScriptedProvider::fails(LLMError::unavailable("out of memory"))});
        const lumeno::PromptPlan previous = shownPlan();
        m.setPlan(previous);
        // Neither the composer nor the result page, so a change of page by the run would show.
        m.setRoute(Route::history);
        m.setInput(loginRequest);
        m.show("Copied.", Banner::Kind::info);
        const auto run = m.optimize();
        if (c.cancel) {
            // Waits until the generation has begun. A cancel before that would end the run on an
            // earlier path, without reaching the step.
            ASSERT_TRUE(waitUntil([&] { return entered->load(); }));
            EXPECT_TRUE(m.isOptimizing());
            EXPECT_EQ(m.banner(), std::nullopt);  // a run clears the banner as it starts
            m.cancelOptimization();
        }
        finish(run);
        EXPECT_EQ(m.banner(), c.banner);
        EXPECT_FALSE(m.isOptimizing());
        // The plan shown before the run stays on screen, so a failed attempt does not cost the
        // user the earlier result.
        EXPECT_EQ(m.plan(), previous);
        EXPECT_EQ(m.route(), Route::history);
        EXPECT_EQ(m.input(), loginRequest);
        EXPECT_EQ(storedPlans(), 0u);
        EXPECT_EQ(completionsSent, 0);
        model.reset();
    }
}

TEST_F(AppModelOptimizationTest, OneRunAtATimeAndTextTypedMeanwhileIsKept) {
    Preferences::setAskForMissingInformation(false);
    AppModel& m = makeModel();
    const auto released = std::make_shared<std::atomic<bool>>(false);
    // Exactly one answer is scripted, and it is held, so the run stays open while the test types
    // and presses Optimize again.
    ScriptedProvider& provider = script({heldUntil(released, loginPlan())});
    m.setInput(loginRequest);
    const auto run = m.optimize();
    ASSERT_TRUE(waitUntil([&] { return provider.requests.size() == 1; }));

    // A second Optimize while the first runs starts nothing and says nothing.
    const auto second = m.optimize();
    // The extra call is finished on return, without a warning, and the number of requests at the
    // end confirms that it was not queued for later either.
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(m.banner(), std::nullopt);

    m.setInput("Also rate limit the signup endpoint");
    *released = true;
    finish(run);
    ASSERT_TRUE(m.plan());
    EXPECT_EQ(m.plan()->originalPrompt, loginRequest);
    // A finished run puts its trimmed request into the composer, but not when the text has changed
    // since the run began; here that would wipe out what was just typed.
    EXPECT_EQ(m.input(), "Also rate limit the signup endpoint");
    EXPECT_EQ(provider.requests.size(), 1u);
    EXPECT_EQ(storedPlans(), 1u);
}

TEST_F(AppModelOptimizationTest, ReoptimizingRunsTheShownRequestWithTheDetailAsARevision) {
    Preferences::setAskForMissingInformation(false);
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(answering(loginPlan()));
    finish(m.reoptimizeAddingContext("Use Redis"));  // nothing shown: nothing happens
    EXPECT_TRUE(provider.requests.empty());
    EXPECT_EQ(m.banner(), std::nullopt);

    m.setInput(loginRequest);
    finish(m.optimize());
    const lumeno::PromptPlan shown = *m.plan();
    // Blanks count as no detail. Unlike the call with no plan shown, this one gives a warning,
    // since the user did ask for something.
    finish(m.reoptimizeAddingContext(" \n "));
    EXPECT_EQ(m.banner(), (Banner{"Add the detail you remembered first.", Banner::Kind::warning}));

    const std::size_t calls = provider.requests.size();
    finish(m.reoptimizeAddingContext("  Keep the lockout in Redis. \n"));
    // The detail is trimmed and appended under a fixed heading, after a blank line. This text
    // becomes the request of the new plan and the content of the composer.
    const std::string combined = std::string(loginRequest) + "\n\nAdditional context from you:\nKeep the lockout in Redis.";
    ASSERT_GT(provider.requests.size(), calls);
    // The model also gets the prompt it is to revise, trimmed, beside the combined request.
    EXPECT_EQ(provider.requests[calls].previousOptimizedPrompt, lumeno::text::trimWhitespaceAndNewlines(shown.optimizedPrompt));
    ASSERT_TRUE(m.plan());
    EXPECT_EQ(m.plan()->originalPrompt, combined);
    // The revision points to the plan it came from, and both stay in the store.
    EXPECT_EQ(m.plan()->revisionOf, shown.id);
    EXPECT_EQ(m.input(), combined);
    EXPECT_EQ(storedPlans(), 2u);
}

TEST_F(AppModelOptimizationTest, MovingRequestsAndPlansBetweenThePages) {
    AppModel& m = makeModel();
    const lumeno::PromptPlan historic = shownPlan();
    const lumeno::SavedPrompt saved{lumeno::UUID::random(), lumeno::UUID::random(), "Logout", "Add logout.", {}, 0, 0};
    // Questions left open when the user moves away; each case below states whether they survive.
    const AppModel::ClarificationState pending{questionedRequest, {{"ui.states", lumeno::TaskType::ui, "Which states?"}}, {}};
    struct Case {
        const char* what;
        std::function<void()> move;
        std::string input;
        std::optional<lumeno::PromptPlan> plan;
        bool questionsKept;
        Route route;
    };
    // Opening a result shows its plan and leaves the questions alone. Reusing a history request or
    // a saved prompt puts its text in the composer and clears the plan, but only the history
    // request drops the questions.
    const Case cases[] = {
        {"open a history result", [&] { m.openHistoryResult(historic); }, historic.originalPrompt, historic, true, Route::result},
        {"reuse a history request", [&] { m.reuseHistoryRequest(historic); }, historic.originalPrompt, std::nullopt, false,
         Route::compose},
        {"reuse a saved prompt", [&] { m.reuse(saved); }, saved.prompt, std::nullopt, true, Route::compose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets questions, plan and page afresh for each case, because the move before it has
        // changed them.
        m.setClarification(pending);
        m.setPlan(shownPlan());
        m.setRoute(Route::history);
        c.move();
        EXPECT_EQ(m.input(), c.input);
        EXPECT_EQ(m.plan(), c.plan);
        EXPECT_EQ(m.clarification().has_value(), c.questionsKept);
        EXPECT_EQ(m.route(), c.route);
    }

    m.copy("Add a logout button.");
    EXPECT_EQ(clipboard, std::vector<std::string>{"Add a logout button."});
    EXPECT_EQ(m.banner(), (Banner{"Copied.", Banner::Kind::info}));
}

TEST_F(AppModelOptimizationTest, TranscriptsAreAppendedAsTheVoiceModeSays) {
    Preferences::setAskForMissingInformation(false);
    struct Case {
        const char* what;
        // Empty means that no mode is stored, which tests the default.
        std::optional<VoiceMode> mode;
        std::string composer;
        std::string transcript;
        std::string expected;
    };
    // A blank goes between the two texts only when the composer holds text that does not already
    // end in whitespace. "Fix the login" gets one, "Fix the login " and a trailing line feed do
    // not, and an empty composer takes the transcript alone. Transcribe mode keeps the "um", while
    // the default passes the transcript through the cleaner first.
    const Case cases[] = {
        {"transcribe after a letter", VoiceMode::transcribe, "Fix the login", "um and the logout", "Fix the login um and the logout"},
        {"transcribe after a blank", VoiceMode::transcribe, "Fix the login ", "and the logout", "Fix the login and the logout"},
        {"transcribe after a line feed", VoiceMode::transcribe, "Fix the login\n", "and the logout", "Fix the login\nand the logout"},
        {"transcribe into an empty composer", VoiceMode::transcribe, "", "um fix it", "um fix it"},
        {"clean by default", std::nullopt, "Fix the login", "um so and the the logout", "Fix the login " + lumeno::TranscriptCleaner::clean("um so and the the logout")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.mode) Preferences::setVoiceMode(*c.mode);
        else Preferences::removeValue("voiceMode");
        AppModel& m = makeModel();
        m.setRoute(Route::history);
        m.setInput(c.composer);
        // Counted anew for each case: a transcript must open the composer and expand the window
        // exactly once, wherever the user was.
        expansions = 0;
        m.receiveTranscript(c.transcript);
        EXPECT_EQ(m.input(), c.expected);
        EXPECT_EQ(m.route(), Route::compose);
        EXPECT_EQ(expansions, 1);
        model.reset();
    }

    // Optimize: cleaned, appended, and the whole composer is optimized.
    Preferences::setVoiceMode(VoiceMode::optimize);
    AppModel& m = makeModel();
    ScriptedProvider& provider = script(answering(loginPlan()));
    m.setInput("Add rate limiting to the login endpoint.");
    m.receiveTranscript("um If a user fails to log in 5 times, lock the account for 15 minutes.");
    EXPECT_TRUE(provider.requests.empty());  // started from the event loop, not from the callback
    // Waiting turns the event loop, which is what lets the posted run begin and finish.
    ASSERT_TRUE(waitUntil([&] { return m.plan().has_value(); }));
    EXPECT_EQ(m.plan()->originalPrompt,
              "Add rate limiting to the login endpoint. " +
                  lumeno::TranscriptCleaner::clean("um If a user fails to log in 5 times, lock the account for 15 minutes."));
}

TEST_F(AppModelOptimizationTest, RememberedClarificationsAreCapped) {
    AppModel& m = makeModel();
    // The page number makes every request different, so each one takes a place of its own among
    // the remembered outcomes.
    const auto request = [](std::size_t i) { return questionedRequest + " of page " + std::to_string(i); };
    const std::vector<lumeno::RequirementGap> gaps{{"ui.states", lumeno::TaskType::ui, "Which states?"}};
    // The loop includes its upper bound and so stores one outcome more than the cap allows. With a
    // cap of 3 it would store requests 0 to 3, and request 0 would have to go.
    for (std::size_t i = 0; i <= AppModel::rememberedClarifications; ++i) {
        m.setClarification(AppModel::ClarificationState{request(i), gaps, {}});
        // Going back records the outcome, so the memory is filled without a gate or a run for each
        // request.
        m.cancelClarification();
    }
    ScriptedProvider& provider = script(answering(loginPlan()));
    // The oldest outcome is forgotten: asked again.
    m.setInput(request(0));
    finish(m.optimize());
    EXPECT_TRUE(m.clarification());
    EXPECT_TRUE(provider.requests.empty());
    // The newest is remembered: run at once.
    m.cancelClarification();
    m.setInput(request(AppModel::rememberedClarifications));
    finish(m.optimize());
    EXPECT_FALSE(m.clarification());
    EXPECT_FALSE(provider.requests.empty());
}

TEST_F(AppModelOptimizationTest, CancellingARunLeavesAModelDownloadRunning) {
    Preferences::setAskForMissingInformation(false);
    const std::string mainID = LocalModelManager::mainModelID;
    const std::string fastID = LocalModelManager::fastModelID;
    // A model whose answer does not end by itself, so the run is still generating when the cancel
    // comes.
    placeModel(folder / "support/Models/models" / mainID, TestModelAnswer::endless, *LocalModelManager::modelFileName(mainID));
    const auto served = folder / "served";
    std::filesystem::create_directories(served / fastID);
    // A file with the GGUF mark and one mebibyte of zeros. The test needs it for its size, as
    // something to download, and cancels before it would be loaded.
    std::ofstream(served / fastID / *LocalModelManager::modelFileName(fastID), std::ios::binary)
        << "GGUF" << std::string(1 << 20, '\0');
    // Declared before the download begins and alive until the end of the test, so the server does
    // not vanish while the manager still reads from it.
    HubServer hub(served);
    ::setenv("HF_ENDPOINT", hub.endpoint("slow").c_str(), 1);

    AppModel& m = makeModel();  // the real managers behind the real provider
    const auto download = m.fastModel().install();
    // Progress above zero shows that data is arriving, so the cancel below meets a real transfer.
    ASSERT_TRUE(waitUntil([&] { return m.fastModel().downloadProgress().value_or(0) > 0; }));
    m.setInput(loginRequest);
    const auto run = m.optimize();
    // Both managers are now busy at the same time, the main one generating and the fast one
    // downloading, which is the state the cancel has to tell apart.
    ASSERT_TRUE(waitUntil([&] { return m.localModel().state() == LocalModelManager::State::generating(); }));
    m.cancelOptimization();
    finish(run);
    EXPECT_EQ(m.banner(), std::nullopt);
    EXPECT_FALSE(m.isOptimizing());
    EXPECT_EQ(m.plan(), std::nullopt);

    // The download goes on.
    const double progress = m.fastModel().downloadProgress().value_or(0);
    // Either outcome ends the wait, so a download that was stopped shows up in the next check at
    // once and not after a timeout.
    ASSERT_TRUE(waitUntil([&] { return download.isFinished() || m.fastModel().downloadProgress().value_or(0) > progress; }));
    EXPECT_FALSE(download.isFinished());
    EXPECT_EQ(m.fastModel().state().kind, LocalModelManager::State::Kind::loading);
    // The download has served its purpose. It is stopped and awaited here, before the server and
    // the model are torn down.
    m.fastModel().cancel();
    finish(download);
}

TEST_F(AppModelOptimizationTest, TheWholeFlowOnTheGeneratedModelFallsBackToTheLocalPlanAndStoresIt) {
    Preferences::setAskForMissingInformation(false);
    const std::string mainID = LocalModelManager::mainModelID;
    // This model runs but its output is noise, so no plan can be made of it and the pipeline has
    // to build one locally.
    placeModel(folder / "support/Models/models" / mainID, TestModelAnswer::noise, *LocalModelManager::modelFileName(mainID));
    AppModel& m = makeModel();
    m.setInput(loginRequest);
    finish(m.optimize());
    // The banner's text is added to the failure message, since it tells why a run gave no plan.
    ASSERT_TRUE(m.plan()) << (m.banner() ? m.banner()->text : "");
    const lumeno::PromptPlan plan = *m.plan();
    EXPECT_EQ(plan.provider, "local");
    // The trace tells this fallback from a plan built with no model configured: it holds a reason
    // and the two calls made before the pipeline gave up on the model.
    ASSERT_TRUE(plan.trace && plan.trace->fallbackReason);
    EXPECT_EQ(plan.trace->modelCalls, 2);

    EXPECT_FALSE(plan.optimizedPrompt.empty());
    // The shown plan, the stored one and the one in the history must be equal in full, so what the
    // pipeline added, such as trace and notices, survives the store.
    EXPECT_EQ(store->recentPlans("", 10), std::vector{plan});
    EXPECT_EQ(m.promptHistory(), std::vector{plan});
    EXPECT_EQ(m.route(), Route::result);
    ASSERT_FALSE(plan.notices.empty());
    // A plan with notices shows the first of them as a warning, which is how the user learns that
    // the model's answer was not used.
    EXPECT_EQ(m.banner(), (Banner{plan.notices.front(), Banner::Kind::warning}));
}
