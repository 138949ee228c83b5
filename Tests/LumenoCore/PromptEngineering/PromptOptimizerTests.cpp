/*
 * Runs PromptOptimizer from an Input to a finished plan and checks what the plan records:
 * provider, notices, trace, validation and the composed text. A scripted provider plays prepared
 * answers or errors in place of a model, and other tests run with no provider, where each stage is
 * local. The first tests cover the input and the cache key, which must stay stable because it
 * identifies a run. The later ones follow a run through retry, fallback, cancellation and the
 * repair of lost terms.
 */
#include "PromptEngineering/PromptOptimizer.hpp"

#include "LoginPlanSample.hpp"
#include "ScriptedProvider.hpp"
#include "Text/Text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace lumeno;
using lumeno::testing::ScriptedProvider;
using lumeno::testing::loginPlan;
using lumeno::testing::loginRequest;
using Input = PromptOptimizer::Input;
using Strings = std::vector<std::string>;

namespace {

// Everything but the text keeps its default, so a test shows only the fields it depends on.
Input input(const std::string& text) {
    Input in;
    in.text = text;
    return in;
}

// The id is random while the path follows from the name, so two workspaces made with the same name
// differ in the id alone.
Workspace workspace(const std::string& name) {
    Workspace w;
    w.id = UUID::random();
    w.name = name;
    w.path = "/tmp/" + name;
    return w;
}

}  // namespace

TEST(PromptOptimizerInput, APreviousPromptIsTrimmedAndABlankOneIsAbsent) {
    // The long constructor does the trimming, so the lambda goes through it instead of setting the
    // field directly. Only the previous prompt varies; the other eleven arguments stay fixed.
    const auto make = [](std::optional<std::string> previous) {
        return Input("Fix it", PromptMode::basic, {}, std::nullopt, std::nullopt, {}, 3, {}, {}, std::move(previous),
                     {}, std::nullopt);
    };
    EXPECT_EQ(make("  \n Step 1 \n").previousOptimizedPrompt, "Step 1");
    EXPECT_EQ(make(" \n\t ").previousOptimizedPrompt, std::nullopt);
    EXPECT_EQ(make(std::nullopt).previousOptimizedPrompt, std::nullopt);
    EXPECT_EQ(make("\t").text, "Fix it");

    const PromptOptimizer optimizer;
    // A blank previous prompt and a missing one must give one key, or stray white space would
    // count as a different run.
    EXPECT_EQ(optimizer.cacheKey(make("   ")), optimizer.cacheKey(make(std::nullopt)));
    EXPECT_NE(optimizer.cacheKey(make("Step 1")), optimizer.cacheKey(make(std::nullopt)));
}

TEST(PromptOptimizerCacheKey, IsTheDigestOfTheTwelveFieldsInTheirPersistedOrder) {
    Input in = input("  Fix the login bug  ");
    in.mode = PromptMode::custom;
    // The techniques are listed out of order on purpose: in the key they appear by display name in
    // alphabetical order, so "Acceptance criteria" comes first although zero-shot is named first
    // here.
    in.customTechniques = {PromptTechnique::zeroShot, PromptTechnique::constraints, PromptTechnique::acceptanceCriteria};
    in.userAnswers = {{"repro", "How do you reproduce it?", "Wrong password twice"}, {"env", "Where?", "Staging"}};
    in.unansweredQuestions = {"Which browser?", "Since when?"};
    in.previousOptimizedPrompt = "Old prompt";
    in.previousConfirmedRequirements = {"Keep sessions", "Log failures"};
    in.revisionOf = UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    in.iterationLimit = 4;

    const RetrievedContext noContext;  // no workspace, graph or notes
    // This string is the contract for the key: twelve fields joined by the unit separator, ending
    // in the provider and a version tag. Any change to a field, its order or a separator gives
    // every input a new key, so results stored under old keys are no longer found. The text is
    // trimmed, answers appear as id and answer, and the UUID is in capitals though it was parsed
    // from small letters. The separator is a literal of its own because a hex escape would swallow
    // a following letter such as the C of "Custom".
    const std::string joined = std::string("Fix the login bug") + "\x1f" + "Custom" + "\x1f" +
                               "Acceptance criteria,Constraint specification,Zero-shot" + "\x1f" + noContext.hash() + "\x1f" +
                               "repro:Wrong password twice\nenv:Staging" + "\x1f" + "Which browser?\nSince when?" +
                               "\x1f" + "Old prompt" + "\x1f" + "Keep sessions\nLog failures" + "\x1f" +
                               "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D" + "\x1f" + "4" + "\x1f" + "local" + "\x1f" +
                               "v6-context-revision";
    const std::string key = PromptOptimizer().cacheKey(in);
    EXPECT_EQ(key, sha256Hex(joined));
    EXPECT_TRUE(text::matches(key, "^[0-9a-f]{64}$"));

    // The script has no steps because computing a key must not call the model. Its name takes the
    // place of "local", so plans from different models don't share a key. The replacement includes
    // both separators, which keeps it from touching the same word inside another field.
    auto provider = std::make_shared<ScriptedProvider>(std::vector<ScriptedProvider::Step>{}, "Qwen3-4B");
    EXPECT_EQ(PromptOptimizer(provider).cacheKey(in),
              sha256Hex(text::replaceAllLiteral(joined, "\x1flocal\x1f", "\x1fQwen3-4B\x1f")));
}

TEST(PromptOptimizerCacheKey, KeysFollowWhatChangesTheRunAndNothingElse) {
    const PromptOptimizer optimizer;
    Input base = input("Add a dark mode toggle to the settings screen");
    base.userAnswers = {{"a", "First?", "one"}, {"b", "Second?", "two"}};
    base.unansweredQuestions = {"Which theme?", "Which platform?"};
    const std::string key = optimizer.cacheKey(base);

    // Only the id and the answer of a user's reply enter the key, so new wording for the question
    // leaves it unchanged.
    Input reworded = base;
    reworded.userAnswers[0].question = "The first question, worded anew?";
    EXPECT_EQ(optimizer.cacheKey(reworded), key);

    // The two workspaces have different random ids but the same name and path, and the keys agree.
    // The loop below also compares one of them with the base, which has no workspace, and there
    // the key must differ.
    Input sameNameElsewhere = base;
    sameNameElsewhere.workspace = workspace("shop");
    Input otherSameName = base;
    otherSameName.workspace = workspace("shop");
    EXPECT_EQ(optimizer.cacheKey(sameNameElsewhere), optimizer.cacheKey(otherSameName));

    // Answers and questions are joined in the order given, so swapping two of them counts as a
    // change even though the content is the same.
    Input answersSwapped = base;
    std::swap(answersSwapped.userAnswers[0], answersSwapped.userAnswers[1]);
    Input questionsSwapped = base;
    std::swap(questionsSwapped.unansweredQuestions[0], questionsSwapped.unansweredQuestions[1]);
    Input otherLimit = base;
    otherLimit.iterationLimit = 2;
    for (const Input* changed : {&answersSwapped, &questionsSwapped, &otherLimit, &sameNameElsewhere})
        EXPECT_NE(optimizer.cacheKey(*changed), key);
}

namespace {

// No playbook and no open checklist item: nothing in it needs the model.
const char* const csvRequest =
    "Add a CSV export to the reports page. It is done when the downloaded file holds every visible row. "
    "Don't change the PDF export and keep the column order.";

// Keeps the provider beside the optimizer's result, so that a test can look at the requests the
// model received after the run. The steps are used up in order, one for each call to the model.
struct Scripted {
    std::shared_ptr<ScriptedProvider> provider;
    std::optional<PromptPlan> plan;

    explicit Scripted(std::vector<ScriptedProvider::Step> steps)
        : provider(std::make_shared<ScriptedProvider>(std::move(steps))) {}

    // The plan is assigned only if optimize returns, so an empty plan after an exception proves
    // that nothing was produced. The returned reference points into this object: it is overwritten
    // by the next call and must not outlive the struct.
    const PromptPlan& optimize(const Input& in, const CancellationToken& cancellation = {}) {
        plan = PromptOptimizer(provider).optimize(in, cancellation);
        return *plan;
    }
};

// Reads the trace without checking it, so the plan must carry one.
bool hasStage(const PromptPlan& plan, const std::string& stage) {
    return std::any_of(plan.trace->events.begin(), plan.trace->events.end(),
                       [&](const PipelineTrace::Event& e) { return e.stage == stage; });
}

// Returns the error so that the caller can compare its exact value. An exception of another type
// passes through and fails the test. If nothing is thrown, the failure is recorded here and a
// placeholder error is returned, since the function has to return something.
LLMError llmErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const LLMError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an LLMError";
    return LLMError::unavailable("none");
}

}  // namespace

TEST(PromptOptimizerRun, ABlankRequestFailsBeforeAnyWork) {
    // An empty script leaves the model nothing to answer, and the check on the recorded requests
    // at the end shows that it wasn't asked.
    Scripted run({});
    // A try block is used instead of EXPECT_THROW because both the error's value and the message
    // shown to the user are checked.
    try {
        run.optimize(input(" \n\t "));
        FAIL() << "expected PromptError";
    } catch (const PromptError& error) {
        EXPECT_EQ(error, PromptError::emptyInput());
        EXPECT_STREQ(error.what(), "Enter a prompt before optimizing.");
    }
    EXPECT_TRUE(run.provider->requests.empty());
}

TEST(PromptOptimizerRun, WithoutAModelThePlanIsBuiltLocally) {
    const Input in = input(loginRequest);
    const PromptOptimizer optimizer;
    const PromptPlan plan = optimizer.optimize(in);
    EXPECT_EQ(plan.provider, "local");
    ASSERT_FALSE(plan.notices.empty());
    EXPECT_EQ(plan.notices.front(), "Built locally (no model configured).");
    ASSERT_TRUE(plan.trace);
    EXPECT_EQ(plan.trace->modelCalls, 0);
    // A local run must not log stages that belong to a model call. Composition comes last, so the
    // trace describes the text that is returned.
    for (const char* stage : {"model", "retry", "fallback", "parsed"}) EXPECT_FALSE(hasStage(plan, stage)) << stage;
    EXPECT_EQ(plan.trace->events.back().stage, "composition");
    EXPECT_EQ(plan.cacheKey, optimizer.cacheKey(in));
    EXPECT_EQ(plan.originalPrompt, loginRequest);
    EXPECT_FALSE(plan.optimizedPrompt.empty());
}

TEST(PromptOptimizerRun, AQuickRequestNeverReachesTheModel) {
    // A provider is configured here, unlike in the test above, but the request is rated "simple"
    // and never gets to it. That is also why there is no notice: nothing the user had set up was
    // missing.
    Scripted run({});
    const PromptPlan& plan = run.optimize(input("Rename the Save button to Submit."));
    EXPECT_TRUE(run.provider->requests.empty());
    EXPECT_EQ(plan.trace->tier, "simple");
    EXPECT_TRUE(plan.notices.empty());
    EXPECT_EQ(plan.provider, "local");
    EXPECT_EQ(plan.terminology, std::nullopt);  // completed without definitions
}

TEST(PromptOptimizerRun, AnAcceptedModelPlanCarriesTheProviderAndItsRole) {
    struct Case { std::string role; bool used; };
    // The two roles sit on either side of the minimum length, which is measured after trimming: 15
    // characters are rejected and 16 are used. Without the trim, the blanks and line break around
    // the first role would carry it over the limit.
    const Case cases[] = {{"  Senior engineer \n", false} /* 15 characters once trimmed */,
                          {"Senior engineers", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        ModelPlan answer = loginPlan();
        answer.role = c.role;
        // The first step fails as unusable output and the second succeeds, which makes two model
        // calls and one retry. The plan still counts as the model's work.
        Scripted run({ScriptedProvider::fails(LLMError::invalidResponse("no JSON object")), ScriptedProvider::returns(answer)});
        const PromptPlan& plan = run.optimize(input(loginRequest));
        EXPECT_EQ(plan.provider, "scripted-model");
        EXPECT_EQ(plan.trace->modelCalls, 2);
        EXPECT_EQ(plan.trace->retries, 1);
        EXPECT_EQ(text::contains(plan.optimizedPrompt, "Senior engineers"), c.used);
        EXPECT_EQ(text::contains(plan.optimizedPrompt, text::trimWhitespaceAndNewlines(c.role)), c.used);
    }
}

TEST(PromptOptimizerRun, MalformedOutputTwiceFallsBackToTheLocalBuilder) {
    Scripted run({ScriptedProvider::fails(LLMError::invalidResponse("first")),
             ScriptedProvider::fails(LLMError::invalidResponse(std::string(200, 'y')))});
    const PromptPlan& plan = run.optimize(input(loginRequest));
    EXPECT_EQ(plan.provider, "local");
    EXPECT_EQ(plan.trace->fallbackReason, "unusable output after retry: " + std::string(120, 'y'));
    EXPECT_EQ(plan.notices, std::vector<std::string>{"The local model returned malformed output twice; used the "
                                                     "deterministic local prompt builder instead."});
    EXPECT_FALSE(plan.tasks.empty());
}

TEST(PromptOptimizerRun, CancellationEndsTheRunWithTheCancellationError) {
    // A cancellation is not treated as bad output: the script holds no second step, and the error
    // must reach the caller instead of leading to a retry or a local plan.
    Scripted run({ScriptedProvider::cancelledByUser()});
    EXPECT_EQ(llmErrorOf([&] { run.optimize(input(loginRequest)); }), LLMError::cancelled());
    EXPECT_FALSE(run.plan);
}

TEST(PromptOptimizerRun, ACancelAfterTheModelAnsweredOrWithoutAModelStillEndsTheRun) {
    // Pressed as the answer came in: correction, conversion, completion, repair and composition
    // follow, and the run ends in them rather than finishing.
    Scripted answered({[](const OptimizationRequest&, const CancellationToken& cancellation) {
        // The token is cancelled inside the model call, which then returns a valid answer. Only a
        // check made after the call can notice it, so this fails if the token is looked at just
        // before or during the request.
        cancellation.cancel();
        return loginPlan();
    }});
    EXPECT_EQ(llmErrorOf([&] { answered.optimize(input(loginRequest)); }), LLMError::cancelled());
    EXPECT_FALSE(answered.plan);

    // Without a model every stage is local, and a cancelled run ends all the same.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(llmErrorOf([&] { PromptOptimizer().optimize(input(loginRequest), cancelled); }), LLMError::cancelled());
    // The same request with a fresh token finishes, which shows that the cancelled token ended the
    // run above and not the request itself.
    EXPECT_NO_THROW(PromptOptimizer().optimize(input(loginRequest)));
}

TEST(PromptOptimizerRun, AMissingModelOnlyCleansUpARequestThatNeedsNothingOfIt) {
    // The request can be handled without the model, so its absence becomes a notice and a local
    // plan. This is not logged as a fallback, which the trace keeps for other cases.
    Scripted simple({ScriptedProvider::fails(LLMError::modelNotInstalled())});
    const PromptPlan& plan = simple.optimize(input(csvRequest));
    EXPECT_EQ(plan.provider, "local");
    EXPECT_FALSE(hasStage(plan, "fallback"));
    EXPECT_EQ(plan.notices.back(), "The local model is not installed, so this simple request was only cleaned up. "
                                   "Download it in Settings for a fuller rewrite.");

    // A single user answer changes the outcome: now the request needs the model, and the missing
    // model is reported as an error instead of being replaced by local work.
    Input answered = input(csvRequest);
    answered.userAnswers = {{"scope", "Which accounts?", "All accounts"}};
    Scripted needed({ScriptedProvider::fails(LLMError::modelNotInstalled())});
    EXPECT_EQ(llmErrorOf([&] { needed.optimize(answered); }), LLMError::modelNotInstalled());
}

TEST(PromptOptimizerRun, LostKeyTermsBringBackTheVerbatimRequest) {
    const std::string request = "Fix the crash in src/upload/queue.ts when the retry count hits 3.\nKeep the API.";
    // The answer is a valid plan but drops the file path and the retry count from the request,
    // which validation has to notice.
    ModelPlan answer;
    answer.intent = "Fix an upload crash";
    answer.taskType = "bugfix";
    answer.objective = "Fix an upload crash";
    answer.tasks = {{"t1", "Fix the crash", "Make uploads stop crashing.", {}}};
    Scripted run({ScriptedProvider::returns(answer)});
    const PromptPlan& plan = run.optimize(input(request));
    ASSERT_FALSE(plan.validation.missingTerms.empty());
    EXPECT_TRUE(plan.validation.repaired);
    // The repair appends the whole request as a quote, with the mark repeated on each of its two
    // lines so that the second doesn't fall out of the quote.
    EXPECT_TRUE(text::endsWith(plan.optimizedPrompt, "\n\n## Original request (verbatim)\n> Fix the crash in "
                                                     "src/upload/queue.ts when the retry count hits 3.\n> Keep the API."));
    // The length in the last event equals that of the final prompt, so it must be taken after the
    // quote has been appended.
    const auto& rendered = plan.trace->events.back();
    EXPECT_EQ(rendered.detail, "characters=" + std::to_string(text::length(plan.optimizedPrompt)) +
                                   ", tasks=" + std::to_string(plan.tasks.size()));
}

TEST(PromptOptimizerRun, TheRequestsRulesReachThePromptAsTheUserWroteThem) {
    // "stated" holds lines the prompt must contain, and "garbled" holds fragments that would
    // appear if a rule were cut or joined in the wrong place.
    struct Case { const char* request; Strings stated; Strings garbled; };
    // A comma after a rule may open an explanation or an alternative, which stays with the rule
    // but is left out of the check derived from it: "read it from the database" is in the first
    // and not in the second. With "a timeout or a delay" the rule is split in two and each half
    // keeps "Don't simply add", while the derived check drops "simply".
    const Case cases[] = {
        {"Fix the export. Don't cache the user list in memory, read it from the database.",
         {"- Don't cache the user list in memory, read it from the database.",
          "the code does not cache the user list in memory."},
         {"cache read", "Don't cache the user list in memory\n"}},
        {"Clean up the export code, but don't rename the columns, the reports read them by name.",
         {"- Don't rename the columns, the reports read them by name.", "Unchanged: the columns,"},
         {"rename the reports", "reports read them by name while"}},
        {"Fix the flaky upload test. Don't simply add a timeout or a delay.",
         {"- Don't simply add a timeout", "- Don't simply add a delay.", "the code does not add a delay."},
         {"simply a delay", "does not simply"}},
        // A list of objects still gives one rule each.
        {"Add a settings page. Never add analytics or tracking.",
         {"- Never add analytics\n", "- Never add tracking.", "the code does not add tracking."},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // No provider is given, so the rules are taken from the request by the local stages alone.
        const PromptPlan plan = PromptOptimizer().optimize(input(c.request));
        SCOPED_TRACE(plan.optimizedPrompt);
        for (const std::string& line : c.stated) EXPECT_TRUE(text::contains(plan.optimizedPrompt, line)) << line;
        for (const std::string& line : c.garbled) EXPECT_FALSE(text::contains(plan.optimizedPrompt, line)) << line;
    }
}

// "Don't break the PDF export" says what must keep working; "the export breaks" reports it
// broken. Only a report makes the plan a hunt for a cause, and only a report is a symptom.
TEST(PromptOptimizerRun, ARequestThatSaysWhatMustKeepWorkingIsNoBugHunt) {
    // An empty symptoms field means that the request reports nothing broken and must not lead to a
    // bug hunt.
    struct Case { const char* request; std::optional<std::string> symptoms; };
    // The last row holds both kinds in one sentence: "never breaks on small files" is a demand,
    // "it breaks on large ones" is a report, and only the second becomes the symptom. The row
    // about saving shows that a symptom can be shorter than its sentence: it ends before "and the
    // window is narrow".
    const Case cases[] = {
        {"add pagination to the users endpoint in `src/server/index.ts`, don't break existing clients, and add tests",
         std::nullopt},
        {"add a dark mode toggle to the settings page without breaking the existing themes", std::nullopt},
        {"add CSV export to the reports page; make sure it doesn't break the PDF export", std::nullopt},
        {"Keep the import as it is: it must not break, and it should never break on empty files.", std::nullopt},
        {"The export breaks on large files when the report has more than one sheet or a wide table.",
         "The export breaks on large files when the report has more than one sheet or a wide table"},
        {"Saving breaks the layout of the settings page when the sidebar is open and the window is narrow.",
         "Saving breaks the layout of the settings page when the sidebar is open"},
        {"make sure the export never breaks on small files, it breaks on large ones when the sheet is wide",
         "it breaks on large ones when the sheet is wide"},
    };
    const Strings bugHunt{"Locate and reproduce", "Trace the root cause", "Fix confirmed issues"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const PromptPlan plan = PromptOptimizer().optimize(input(c.request));
        Strings titles;
        for (const PlanTask& task : plan.tasks) titles.push_back(task.title);
        // Counting instead of searching also catches a title that was added twice: each must occur
        // exactly once for a report and not at all otherwise.
        for (const std::string& title : bugHunt)
            EXPECT_EQ(std::count(titles.begin(), titles.end(), title), c.symptoms ? 1 : 0) << title;
        const auto reproduction = std::find_if(plan.tasks.begin(), plan.tasks.end(),
                                               [](const PlanTask& task) { return task.id == "quality_reproduction"; });
        if (!c.symptoms) {
            // The detail is printed because it names the words that were mistaken for a symptom.
            // The check comes first since the iterator may be at the end.
            if (reproduction != plan.tasks.end()) ADD_FAILURE() << "reported as a symptom: " << reproduction->detail;
            continue;
        }
        ASSERT_NE(reproduction, plan.tasks.end());
        // The symptom is stored without its full stop and the sentence adds one, so the text
        // doesn't end in two.
        EXPECT_EQ(reproduction->detail, "Repeat the affected operation under the reported conditions and record which "
                                        "symptoms occur: " + *c.symptoms + ".");
    }
}

TEST(PromptOptimizerRun, ACountThatSurvivesOnlyAsAListMarkerIsMissing) {
    ModelPlan answer;
    answer.intent = "Make uploads retry";
    answer.taskType = "bugfix";
    answer.objective = "Make uploads retry when the network drops";
    // Three tasks are needed so that the numbered list itself contains a "3", while no task
    // mentions the count from the request.
    answer.tasks = {{"t1", "Find the upload", "", {}}, {"t2", "Add the retry", "", {"t1"}}, {"t3", "Test it", "", {"t2"}}};
    Scripted run({ScriptedProvider::returns(answer)});
    const PromptPlan& plan = run.optimize(input("Fix the upload: retry 3 times when the network drops."));
    // Makes sure the trap is in place: if the list had no third marker, the next check would pass
    // without proving anything.
    ASSERT_TRUE(text::contains(plan.optimizedPrompt, "\n3. "));
    // The list marker must not count as the user's "3". The term stays listed as missing after the
    // repair, so the plan still tells what the model had lost.
    EXPECT_EQ(plan.validation.missingTerms, Strings{"3"});
    EXPECT_TRUE(plan.validation.repaired);
}

TEST(PromptOptimizerRun, TheIterationLimitIsClampedOnlyWhenBoundedIterationIsChosen) {
    struct Case { std::set<PromptTechnique> custom; int limit; int expected; };
    // With bounded iteration the limit is forced into 1 to 10, so 0 becomes 1 and 25 becomes 10.
    // Without it the limit of 5 is in range but has no use, and the plan reports 0.
    const Case cases[] = {{{PromptTechnique::boundedIteration}, 0, 1},
                          {{PromptTechnique::boundedIteration}, 25, 10},
                          {{PromptTechnique::structured}, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Input in = input(loginRequest);
        in.mode = PromptMode::custom;
        in.customTechniques = c.custom;
        in.iterationLimit = c.limit;
        const PromptPlan plan = PromptOptimizer().optimize(in);
        EXPECT_EQ(plan.iterationLimit, c.expected);
        EXPECT_EQ(plan.trace->tier, "complex");
    }
}
