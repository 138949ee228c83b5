/*
 * Drives ModelAttempts with a provider that plays back scripted answers, and checks when an answer
 * is accepted, retried, replaced by the local fallback or turned into an exception. Road bundles
 * the collaborators that ModelAttempts works on; after a run the tests read the outcome from the
 * returned plan, the trace, the notices and the requests the provider recorded. Steps are consumed
 * in call order, so the script also expresses how many calls a test expects. An empty result means
 * the caller has to build the prompt locally, while cancellation and a missing but needed model
 * leave as LLMError.
 */
#include "PromptEngineering/ModelAttempts.hpp"

#include "LoginPlanSample.hpp"
#include "ScriptedProvider.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumeno;
using lumeno::testing::ScriptedProvider;
using lumeno::testing::loginPlan;
using lumeno::testing::loginRequest;
using Event = PipelineTrace::Event;

namespace {

// No tasks, and a constraint naming a file and a library nobody mentioned: the guard demotes it.
ModelPlan hollowPlan() {
    ModelPlan plan;
    plan.intent = "Add rate limiting to the login endpoint";
    plan.taskType = "feature";
    plan.objective = "Add rate limiting to the login endpoint";
    plan.constraints = {"Use the ioredis client in src/auth/limiter.ts"};
    // This suggestion matters in the moderate test below, which has to clear it along with the
    // constraint before the plan counts as having no usable content.
    plan.suggestedDecisions = {"Log lockouts"};
    return plan;
}

// Holds what one run reads and writes. The trace and notices live here and not in ModelAttempts,
// which is gone when run returns, so they can be inspected even after the run has thrown.
struct Road {
    ScriptedProvider provider;
    CancellationToken cancellation;
    RequestAnalysis analysis{loginRequest};
    RetrievedContext context;
    PipelineTrace trace{"complex"};
    std::vector<std::string> notices;
    // Set this before calling run; it decides whether a missing model may be tolerated.
    bool needsModel = false;

    explicit Road(std::vector<ScriptedProvider::Step> steps) : provider(std::move(steps)) {}

    std::optional<ModelPlan> run(OptimizationTier tier = OptimizationTier::complex) {
        // The same analysis goes into the first request and into ModelAttempts itself, so the two
        // can't disagree about what the user asked.
        OptimizationRequest first;
        first.analysis = analysis;
        first.tier = tier;
        ModelAttempts attempts(provider, cancellation, analysis, context, {}, needsModel, trace, notices);
        return attempts.run(first);
    }

    // Drops the event details, for checks that care about which steps happened and not about their
    // wording.
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        for (const Event& event : trace.events) out.push_back(event.stage + "/" + event.outcome);
        return out;
    }
    // Compares stage, outcome and detail, so a changed detail text makes this false just as a
    // missing event does.
    bool has(const Event& event) const {
        return std::find(trace.events.begin(), trace.events.end(), event) != trace.events.end();
    }
};

}  // namespace

TEST(ModelAttempts, AGoodFirstAnswerIsAcceptedWithItsCountsTraced) {
    ModelPlan plan = loginPlan();
    // These edits stand for repairs made while the JSON was read. They must show up twice: as the
    // counter jsonRecoveryEdits and as the first trace event, ahead of the counts of the parsed
    // plan.
    plan.recoveryEdits = 2;
    Road road({ScriptedProvider::returns(plan)});
    auto accepted = road.run();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->tasks.size(), 3u);
    EXPECT_EQ(road.trace.modelCalls, 1);
    EXPECT_EQ(road.trace.retries, 0);
    EXPECT_EQ(road.trace.jsonRecoveryEdits, 2);
    EXPECT_EQ(road.trace.events.front(), (Event{"json", "recovered", "2 bracket edit(s)"}));
    EXPECT_TRUE(road.has({"parsed", "counts", "tasks=3, verification=1"}));
    EXPECT_EQ(road.trace.events.back(), (Event{"model", "accepted", "tier complex, 1 call(s)"}));
    EXPECT_FALSE(road.trace.fallbackReason);
    EXPECT_TRUE(road.notices.empty());
}

TEST(ModelAttempts, UnusableOutputIsRetriedOnceWithTheSamePromptAndNeverCorrected) {
    // The retried plan is hollow on the complex tier, which alone would earn a corrective call.
    Road road({ScriptedProvider::fails(LLMError::invalidResponse("no JSON object")),
               ScriptedProvider::returns(hollowPlan())});
    auto accepted = road.run();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(road.trace.modelCalls, 2);
    EXPECT_EQ(road.trace.retries, 1);
    ASSERT_EQ(road.provider.requests.size(), 2u);
    // Whole requests are compared, so the retry may not carry a corrective instruction or other
    // change.
    EXPECT_EQ(road.provider.requests[0], road.provider.requests[1]);
    const auto stages = road.stages();
    // Stops the test before the indexing below could run past the end of a shorter trace.
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(road.trace.events[0], (Event{"model", "unusable-output", "no JSON object"}));
    EXPECT_EQ(road.trace.events[1], (Event{"retry", "same-prompt", "unusable output"}));
    EXPECT_EQ(stages[2], "parsed/counts");
    // The same-prompt retry has used up the second call, so the hollow plan is accepted as it is
    // and the total stays at 2.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "retry/corrective"), 0);
    EXPECT_EQ(road.trace.events.back(), (Event{"model", "accepted", "tier complex, 2 call(s)"}));
}

TEST(ModelAttempts, TwoFailedAnswersFallBackWithTheSecondReason) {
    // Ten characters longer than what the fallback reason keeps: the expected text below holds 120
    // of the 130.
    const std::string longMessage(130, 'x');
    ModelPlan blankIntent = loginPlan();
    // Spaces alone count as empty, just like the empty objective below.
    blankIntent.intent = "  ";
    ModelPlan blankObjective = loginPlan();
    blankObjective.objective = "";
    // The two blank plans fail on different fields, so finding "objective" in the reason proves
    // that it comes from the second answer and not the first.
    const std::string secondDescription = ModelPlan::ValidationError::empty("objective").what();

    struct Case {
        const char* name;
        std::vector<ScriptedProvider::Step> steps;
        std::string reason;
        std::string notice;
    };
    const Case cases[] = {
        {"unusable twice",
         {ScriptedProvider::fails(LLMError::invalidResponse("first")),
          ScriptedProvider::fails(LLMError::invalidResponse(longMessage))},
         "unusable output after retry: " + std::string(120, 'x'),
         "The local model returned malformed output twice; used the deterministic local prompt builder instead."},
        {"invalid twice",
         {ScriptedProvider::returns(blankIntent), ScriptedProvider::returns(blankObjective)},
         "invalid plan after retry: " + secondDescription,
         "The local model returned an invalid plan (" + secondDescription +
             "); used the deterministic local prompt builder instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road(c.steps);
        EXPECT_FALSE(road.run());
        EXPECT_EQ(road.trace.modelCalls, 2);
        EXPECT_EQ(road.trace.retries, 1);
        // The reason is stored once and repeated as the detail of the closing fallback event. The
        // notice is a separate, friendlier text: for malformed output it leaves the raw message
        // out, for an invalid plan it includes the description.
        EXPECT_EQ(road.trace.fallbackReason, c.reason);
        EXPECT_EQ(road.trace.events.back(), (Event{"fallback", "local-builder", c.reason}));
        EXPECT_EQ(road.notices, std::vector<std::string>{c.notice});
    }
}

// A plan that lost its substance is still usable, so the retry can improve the result but not
// spoil it: whatever happens to the second call, short of cancellation, a plan is returned.
TEST(ModelAttempts, AHollowComplexPlanGetsOneCorrectiveRetry) {
    struct Case {
        const char* name;
        ScriptedProvider::Step retry;
        bool acceptsRetry;
    };
    ModelPlan hollowAgain = hollowPlan();
    const Case cases[] = {
        {"retried plan with tasks replaces the first", ScriptedProvider::returns(loginPlan()), true},
        {"retried plan without tasks leaves the first", ScriptedProvider::returns(hollowAgain), false},
        {"failed retry leaves the first", ScriptedProvider::fails(LLMError::unavailable("out of memory")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Road road({ScriptedProvider::returns(hollowPlan()), c.retry});
        auto accepted = road.run();
        ASSERT_TRUE(accepted);
        // A call that fails is counted too, so all three rows reach 2 calls and 1 retry.
        EXPECT_EQ(road.trace.modelCalls, 2);
        EXPECT_EQ(road.trace.retries, 1);
        // Tasks tell the two plans apart: hollowPlan has none, loginPlan has three. An empty list
        // therefore means the retried login plan was not taken.
        EXPECT_EQ(accepted->tasks.empty(), !c.acceptsRetry);
        ASSERT_EQ(road.provider.requests.size(), 2u);
        const auto& corrective = road.provider.requests[1].correctiveInstruction;
        ASSERT_TRUE(corrective);
        // The guard reports the path by itself and then the whole constraint that holds it, which
        // is why src/auth/limiter.ts appears twice. The trace event below carries the same list.
        EXPECT_EQ(*corrective,
                  "The previous draft introduced unsupported specifics: src/auth/limiter.ts; Use the ioredis client "
                  "in src/auth/limiter.ts. Regenerate the JSON plan using only details found in the user request, "
                  "user answers, or retrieved workspace context. Remove unsupported details from actionable fields; "
                  "do not guess.");
        EXPECT_TRUE(road.has({"retry", "corrective",
                              "plan lost its substance: src/auth/limiter.ts; Use the ioredis client in "
                              "src/auth/limiter.ts"}));
        // Expected in one row only. A retry that answers with another hollow plan did not fail, so
        // it must not leave this event.
        EXPECT_EQ(road.has({"retry", "failed", "The local model could not run: out of memory"}),
                  std::string(c.name) == "failed retry leaves the first");
        EXPECT_EQ(road.trace.events.back(), (Event{"model", "accepted", "tier complex, 2 call(s)"}));
    }
}

// Contrast with the row above where the retry fails as unavailable: that error is absorbed and the
// first plan kept, but a cancellation has to pass through, although an acceptable plan is already
// at hand.
TEST(ModelAttempts, CancellationDuringTheCorrectiveRetryEndsTheRun) {
    Road road({ScriptedProvider::returns(hollowPlan()), ScriptedProvider::cancelledByUser()});
    try {
        road.run();
        // FAIL returns from the test body instead of throwing, so the handler below does not
        // swallow it and the later checks are skipped.
        FAIL() << "expected cancellation";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::cancelled());
    }
    EXPECT_FALSE(road.trace.fallbackReason);
    EXPECT_TRUE(road.notices.empty());
}

TEST(ModelAttempts, CancellationStopsTheSamePromptRetryBeforeItIsSent) {
    // A cancelled generation may hand back its partial text as an ordinary, malformed answer.
    Road road({[](const OptimizationRequest&, const CancellationToken& cancellation) -> ModelPlan {
        // Cancelling before throwing makes the error look like ordinary malformed output, which
        // would normally earn a retry. The token has to be looked at before the next call, and the
        // caller must see cancelled instead of the parse error.
        cancellation.cancel();
        throw LLMError::invalidResponse("unterminated object");
    }});
    try {
        road.run();
        FAIL() << "expected cancellation";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::cancelled());
    }
    // A value of 2 would mean that the retry was sent after the user had cancelled.
    EXPECT_EQ(road.trace.modelCalls, 1);
    EXPECT_FALSE(road.trace.fallbackReason);
}

TEST(ModelAttempts, AModeratePlanWithNothingUsableFallsBackWithoutRetrying) {
    ModelPlan empty = hollowPlan();
    empty.constraints.clear();
    empty.suggestedDecisions.clear();
    // An open question does not count as usable content, so with no tasks, constraints or
    // suggestions the plan is rejected. The corrective call is reserved for the complex tier,
    // hence no retry here.
    empty.missingInformation = {"Which store keeps the counters?"};
    Road road({ScriptedProvider::returns(empty)});
    EXPECT_FALSE(road.run(OptimizationTier::moderate));
    EXPECT_EQ(road.trace.modelCalls, 1);
    EXPECT_EQ(road.trace.retries, 0);
    EXPECT_EQ(road.trace.fallbackReason, "model plan had no usable content after checks");
    EXPECT_EQ(road.notices, std::vector<std::string>{
                                "The local model's plan had no usable content after checks; used the deterministic "
                                "prompt builder."});
}

TEST(ModelAttempts, AMissingModelIsCleanedUpLocallyOnlyWhenTheRequestNeedsNoModel) {
    Road simple({ScriptedProvider::fails(LLMError::modelNotInstalled())});
    // Runs with the default complex tier, which shows that needsModel and not the tier decides.
    // The run ends quietly with one trace event and one notice.
    EXPECT_FALSE(simple.run());
    EXPECT_EQ(simple.trace.events, (std::vector<Event>{{"model", "not-installed", "simple request cleaned up locally"}}));
    EXPECT_EQ(simple.notices, std::vector<std::string>{
                                  "The local model is not installed, so this simple request was only cleaned up. "
                                  "Download it in Settings for a fuller rewrite."});

    Road needed({ScriptedProvider::fails(LLMError::modelNotInstalled())});
    // The one difference from the road above; it turns the same provider error from a notice into
    // an exception.
    needed.needsModel = true;
    try {
        needed.run();
        FAIL() << "expected the missing model to end the run";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::modelNotInstalled());
    }
    EXPECT_TRUE(needed.notices.empty());
}

TEST(ModelAttempts, AcceptedPlansReportDroppedReferencesAndGuardedItems) {
    ModelPlan plan = hollowPlan();
    // Borrowed tasks give the plan substance, so the guard's repair alone does not make it hollow.
    plan.tasks = loginPlan().tasks;
    // The context is empty, so none of these paths can be verified and all five are dropped. The
    // notice below names just the first three.
    for (const char* path : {"a.ts", "b.ts", "c.ts", "d.ts", "e.ts"}) plan.codeReferences.push_back({path, {}, "named"});
    Road road({ScriptedProvider::returns(plan)});
    auto accepted = road.run(OptimizationTier::moderate);
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->codeReferences.empty());
    EXPECT_TRUE(road.has({"invention-guard", "repaired", "src/auth/limiter.ts; Use the ioredis client in src/auth/limiter.ts"}));
    ASSERT_FALSE(road.notices.empty());
    EXPECT_EQ(road.notices.back(), "Removed unverified file references: a.ts, b.ts, c.ts.");
    EXPECT_EQ(road.trace.events.back(), (Event{"model", "accepted", "tier moderate, 1 call(s)"}));
}
