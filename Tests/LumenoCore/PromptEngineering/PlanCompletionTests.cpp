/*
 * Checks what is added to a finished plan from the wording of the request itself. The request text
 * is analysed and SemanticValidator::complete edits the plan in place, touching constraints,
 * success criteria, verification steps, tasks, open questions, suggestions and, if asked,
 * terminology. Much of the testing is about restraint: a rule the plan already states must not be
 * added twice, and plans that do not need a step must not gain it. The definition notes are also
 * tested directly, since the terminology is built from them.
 */
#include "PromptEngineering/PlanCompletion.hpp"

#include "PromptEngineering/Definitions.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

using Lines = std::vector<std::string>;

// Completion reads the task type: the same task list gains a locating step under bugfix but not
// under docs.
PromptPlan plan(TaskType taskType = TaskType::feature) {
    PromptPlan p;
    p.taskType = taskType;
    return p;
}

// The plan is taken by value because complete changes its argument; callers can reuse their own
// plan or compare the result with it. Definitions are off by default, so terminology stays as it
// was unless a test asks.
PromptPlan completed(PromptPlan p, const std::string& request, bool definitions = false) {
    SemanticValidator::complete(p, RequestAnalysis(request), definitions);
    return p;
}

// These notes are compared in full, so any change of wording in the definitions has to be repeated
// here.
const std::string timeoutNote =
    "A timeout means no response arrived before the deadline. An HTTP error response is different: the server did "
    "answer.";
const std::string clientErrorNote =
    "HTTP 4xx means the server rejected the request as sent; repeating it unchanged normally fails again.";
const std::string serverErrorNote =
    "HTTP 5xx means the server failed while handling the request. A later attempt may succeed.";
const std::string retryNote =
    "Transient failures (a dropped connection, a timeout) may succeed later; permanent failures cannot. Classify each "
    "failure; follow the request's own classification and do not extend it.";
const std::string offlineNote =
    "Offline means no network at all, unlike a timeout. Unless the request defines it, observe and report the "
    "behavior.";

TEST(PlanCompletion, TheRequestsOwnRulesBecomeConstraintsWithCheckableCriteria) {
    struct Case {
        const char* request;
        Lines constraints;
        Lines criteria;
    };
    // Each rule gives one constraint and one criterion, in the order of the request; the
    // constraint is the request's own clause with a capital first letter and no final period. The
    // criterion depends on what is protected: an API, a visible element such as a progress bar,
    // and plain data each get their own wording. A retry limit counts the first attempt as well,
    // so 3 retries allow 4 attempts, while a limit on emails is just restated.
    const Case cases[] = {
        {"Add a retry to the upload, but don't change the API and keep the progress bar. At most 3 retries.",
         {"Don't change the API", "Keep the progress bar", "At most 3 retries"},
         {"Unchanged contract: the API keeps its existing signature and behavior; only the internal implementation "
          "may change.",
          "Unchanged: the progress bar, with no new elements, states, text or behavior added to it.",
          "At most 3 retries follow the initial attempt, so at most 4 attempts in total."}},
        {"Add a retry to the upload. At most 1 retry.",
         {"At most 1 retry"},
         {"At most 1 retry follow the initial attempt, so at most 2 attempts in total."}},
        {"Send the digest, at most 3 emails a day.", {"At most 3 emails a day"}, {"No more than 3 emails."}},
        {"Add a retry without breaking anything.",
         {"Without breaking anything"},
         {"Previously working behavior remains unchanged in the reproduced scenarios."}},
        {"Add the export. Never add analytics.",
         {"Never add analytics"},
         {"In exercised cases, the code does not add analytics."}},
        {"Fix the crash but keep the current layout.",
         {"Keep the current layout"},
         {"Preserve the current layout while fixing the reported issue."}},
        {"Speed up the list. Keep the active filters applied.",
         {"Keep the active filters applied"},
         {"Filters continue to apply."}},
        {"Fix the totals. Don't break existing behavior.",
         {"Don't break existing behavior"},
         {"Existing functionality remains unchanged in the exercised cases."}},
        {"Speed up the export but keep the invoice totals.",
         {"Keep the invoice totals"},
         {"Unchanged: the invoice totals, with nothing added, removed or altered beyond what the request names."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const PromptPlan p = completed(plan(), c.request);
        EXPECT_EQ(p.constraints, c.constraints);
        EXPECT_EQ(p.successCriteria, c.criteria);
    }
}

TEST(PlanCompletion, RulesAlreadyStatedAreNotAddedAgain) {
    const std::string request = "Add a retry to the upload, but don't change the API. At most 3 retries.";
    struct Case {
        const char* name;
        Lines constraints;
        Lines criteria;
        Lines expectedConstraints;
        Lines expectedCriteria;
    };
    const std::string contract =
        "Unchanged contract: the API keeps its existing signature and behavior; only the internal implementation may "
        "change.";
    const std::string limit = "At most 3 retries follow the initial attempt, so at most 4 attempts in total.";
    // Constraints and criteria are judged separately, and new lines go after the plan's own. In
    // the unmarked case "3 retry attempts in total" already covers the limit as a constraint, so
    // only the API rule is added there, but neither criterion is covered, so both are added.
    const Case cases[] = {
        {"marked lines state both rules",
         {"The public API must not change", "Retry at most 3 times"},
         {"The API stays unchanged", "Gives up after 3 retries, 4 attempts in total"},
         {"The public API must not change", "Retry at most 3 times"},
         {"The API stays unchanged", "Gives up after 3 retries, 4 attempts in total"}},
        // A preserve rule needs a line that itself says so; a limit's words may be anywhere.
        {"unmarked lines name the API",
         {"Document the API", "3 retry attempts in total"},
         {"Upload the API docs"},
         {"Document the API", "3 retry attempts in total", "Don't change the API"},
         {"Upload the API docs", contract, limit}},
        // A vague criterion never counts as stating a rule.
        {"the only criterion is vague",
         {},
         {"No API changes"},
         {"Don't change the API", "At most 3 retries"},
         {"No API changes", contract, limit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptPlan p = plan();
        p.constraints = c.constraints;
        p.successCriteria = c.criteria;
        p = completed(p, request);
        EXPECT_EQ(p.constraints, c.expectedConstraints);
        EXPECT_EQ(p.successCriteria, c.expectedCriteria);
    }
}

TEST(PlanCompletion, RulesInConfirmedRequirementsMoveToConstraintsAndRestatingSuggestionsGo) {
    PromptPlan p = plan();
    // The third requirement mixes work and a rule. It is split: "Resume uploads" stays,
    // capitalised, and the rule merges with the one from the second entry, so the constraint
    // appears once.
    p.confirmedRequirements = {"upload in chunks.", "never log tokens.", "resume uploads, but never log tokens"};
    // Sharing a word with a constraint is not restating it, so "Log upload sizes" survives. "Keep
    // the retry budget small" sounds like a rule, but suggestions are not moved to the
    // constraints.
    p.suggestedDecisions = {"Never log tokens", "Not as is", "Log upload sizes", "Keep the retry budget small"};
    p = completed(p, "Improve the uploader");
    EXPECT_EQ(p.confirmedRequirements, (Lines{"upload in chunks.", "Resume uploads"}));
    EXPECT_EQ(p.constraints, (Lines{"Never log tokens"}));
    EXPECT_EQ(p.suggestedDecisions, (Lines{"Log upload sizes", "Keep the retry budget small"}));
}

TEST(PlanCompletion, AFailureThatTriggersTheRequestedBehaviorLeadsTheCriteria) {
    struct Case {
        const char* request;
        Lines criteria;
        Lines expected;
    };
    // The extra criterion needs both a stated failure and a requested behavior; the last two cases
    // have one each and gain nothing. It goes ahead of the retry limit, and it is left out when an
    // existing criterion already links the timeout to the retry.
    const Case cases[] = {
        {"The sync fails on timeout. Add a retry. At most 2 retries.",
         {},
         {"A failure caused by timeout triggers the requested retry behavior.",
          "At most 2 retries follow the initial attempt, so at most 3 attempts in total."}},
        {"The sync fails on timeout. Add a retry.", {"A timeout retries the sync"}, {"A timeout retries the sync"}},
        {"The sync fails on timeout.", {}, {}},
        {"Add a retry.", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        PromptPlan p = plan(TaskType::bugfix);
        p.successCriteria = c.criteria;
        EXPECT_EQ(completed(p, c.request).successCriteria, c.expected);
    }
}

TEST(PlanCompletion, NamedTestCasesReplaceTheVerificationSteps) {
    PromptPlan p = plan(TaskType::bugfix);
    // The phrase names two cases, which are split at "and". The requirement leaves the confirmed
    // list because it becomes verification work, and "Parse dates" stays behind.
    p.confirmedRequirements = {"Test the empty list and pagination", "Parse dates"};
    // The two hand-written checks give way to the named cases. Steps that run or build something
    // are kept after them, and the deployment step is dropped.
    p.verificationInstructions = {"Check the empty list", "Assert the parser returns an error", "Run the linter",
                                  "Build the docs", "Deploy to staging"};
    p = completed(p, "Fix the parser. Test the empty list and pagination.");
    EXPECT_EQ(p.confirmedRequirements, (Lines{"Parse dates"}));
    // Used when the request names a case but not its result; the step then asks for an
    // observation, so that no expected value is made up.
    const std::string open =
        " case: run it and report the observed behavior. The request does not define the expected outcome, so do not "
        "invent one.";
    EXPECT_EQ(p.verificationInstructions, (Lines{"Test the empty list" + open, "Test the pagination" + open,
                                                 "Run the linter", "Build the docs"}));
    EXPECT_EQ(p.successCriteria,
              (Lines{"Each requested case (empty list, pagination) is exercised by a test; the observed behavior of "
                     "empty list, pagination is reported, not assumed."}));

    // An outcome stated elsewhere in the request is tested against; nothing unrelated survives.
    p = plan(TaskType::bugfix);
    p.verificationInstructions = {"Check the empty list"};
    // The first sentence says what an empty list should return, so the step can test against it.
    // No run or build step is left among the old instructions, so the general one is added; above,
    // the linter and docs steps made it unnecessary.
    p = completed(p, "Fix the parser so an empty list returns nothing. Test the empty list.");
    EXPECT_EQ(p.verificationInstructions, (Lines{"Test the empty list case against the behavior the request describes.",
                                                 "Run the project's existing tests and build for the affected code."}));
    EXPECT_EQ(p.successCriteria.back(), "Each requested case (empty list) is exercised by a test.");

    // A criterion that already names every case with a test is enough.
    p = plan(TaskType::bugfix);
    p.successCriteria = {"A test covers the empty list"};
    EXPECT_EQ(completed(p, "Fix the parser. Test the empty list.").successCriteria, p.successCriteria);
}

TEST(PlanCompletion, ACodeChangeStartsByLocatingTheCodeUnderAFreeTaskID) {
    // The task expected at the front of a plan that would otherwise change code without first
    // finding it.
    const PlanTask locate{"t0", "Locate the relevant implementation",
                          "Find the code path responsible for the reported behavior before making changes.", {}};
    auto withID = [&](std::string id) {
        PlanTask t = locate;
        t.id = std::move(id);
        return t;
    };
    const PlanTask change{"t1", "Add the retry", "", {}};
    const PlanTask fromZero{"t0", "Add the retry", "", {}};
    // This task already uses the first fallback id and depends on "t0". The dependency must keep
    // pointing at the plan's own t0, which is why the inserted task is renamed and not the
    // existing ones.
    const PlanTask verify{"t0_", "Verify the retry", "", {"t0"}};
    struct Case {
        const char* name;
        std::vector<PlanTask> tasks;
        std::vector<PlanTask> expected;
    };
    // The new id grows by one underscore until it is free: t0, then t0_, then t0__. A task that
    // already investigates, as with "Review" or "Trace" in its title, gets the sentence in its
    // detail instead of a new task before it, unless the detail contains it in any letter case. An
    // empty task list stays empty.
    const Case cases[] = {
        {"no investigating task", {change}, {locate, change}},
        // A plan numbered from t0 keeps its own t0 and its dependencies on it.
        {"t0 taken", {fromZero}, {withID("t0_"), fromZero}},
        {"t0 and t0_ taken", {fromZero, verify}, {withID("t0__"), fromZero, verify}},
        {"an investigating task gains the sentence",
         {change, {"t2", "Review the upload code", "Read upload.ts", {}}},
         {change, {"t2", "Review the upload code", "Locate the relevant code path. Read upload.ts", {}}}},
        {"an empty detail becomes the sentence",
         {{"t1", "Trace the upload", "", {}}},
         {{"t1", "Trace the upload", "Locate the relevant code path.", {}}}},
        {"a detail that already says it",
         {{"t1", "Find the Relevant Code Path", "See the RELEVANT CODE PATH notes", {}}},
         {{"t1", "Find the Relevant Code Path", "See the RELEVANT CODE PATH notes", {}}}},
        {"no tasks", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptPlan p = plan(TaskType::bugfix);
        p.tasks = c.tasks;
        EXPECT_EQ(completed(p, "Add a retry to the upload").tasks, c.expected);
    }

    PromptPlan referenced = plan(TaskType::bugfix);
    referenced.tasks = {change};
    // A code reference already says where the code is, so no locating task is added even for a bug
    // fix.
    referenced.codeReferences = {{"Sources/Upload.swift", std::nullopt, "upload", CodeReference::Source::graph}};
    EXPECT_EQ(completed(referenced, "Add a retry").tasks, referenced.tasks);
    PromptPlan docs = plan(TaskType::docs);
    docs.tasks = {change};
    EXPECT_EQ(completed(docs, "Add a retry").tasks, docs.tasks);
}

TEST(PlanCompletion, KeepingAndRestructuringOneThingAsksWhichWinsOnce) {
    const std::string question =
        "The request says \"Keep the settings screen unchanged\" but also \"Rename the settings screen to "
        "Preferences\". Which should take priority?";
    EXPECT_EQ(completed(plan(), "Keep the settings screen unchanged. Rename the settings screen to Preferences.")
                  .missingInformation,
              (Lines{question}));
    // Repeating the keep rule must not produce a second copy of the same question.
    EXPECT_EQ(completed(plan(),
                        "Keep the settings screen unchanged. Rename the settings screen to Preferences. Keep the "
                        "settings screen unchanged.")
                  .missingInformation,
              (Lines{question}));
    // Fixing a crash does not restructure the screen that is to be kept, so nothing needs asking.
    EXPECT_TRUE(completed(plan(), "Keep the settings screen unchanged. Fix the crash.").missingInformation.empty());
}

TEST(PlanCompletion, UpToTwoChecklistLinesJoinTheSuggestions) {
    PromptPlan p = plan(TaskType::refactor);
    // The plan already holds this suggestion, so it must appear once in the result, with the new
    // line after it.
    p.suggestedDecisions = {"Find the callers of the code being refactored to establish what is in scope."};
    EXPECT_EQ(completed(p, "Clean up the session cache module").suggestedDecisions,
              (Lines{"Find the callers of the code being refactored to establish what is in scope.",
                     "Identify the existing tests that cover this code and run them before and after."}));
    EXPECT_TRUE(completed(plan(), "Rename UserStore to AccountStore").suggestedDecisions.empty());
}

TEST(PlanCompletion, DefinitionsReplaceTheTerminologyOnlyWhenAsked) {
    PromptPlan held = plan();
    // Each call works on a copy, so all three start from the old note. When definitions are asked
    // for but nothing in the request matches, the old note is still removed and terminology ends
    // up absent, not an empty list.
    held.terminology = Lines{"An old note"};
    EXPECT_EQ(completed(held, "Retry on 5xx and timeouts", true).terminology,
              (Lines{timeoutNote, serverErrorNote, retryNote}));
    EXPECT_EQ(completed(held, "Retry on 5xx and timeouts", false).terminology, held.terminology);
    EXPECT_EQ(completed(held, "Make the header blue", true).terminology, std::nullopt);
}

TEST(Definitions, NotesFollowTheTableOrderAndStopAtFive) {
    struct Case {
        const char* text;
        Lines notes;
    };
    // Order comes from the table and not from the text: "Retry on 5xx and timeouts" puts the
    // timeout note first. Numbers match whole, so 404 counts and 4040 does not, and two words for
    // one topic, such as sign-in and login, give one note. The long case names 503 and 429 before
    // the timeout, yet the timeout leads, and the note on authentication falls outside the limit
    // of five.
    const Case cases[] = {
        {"Retry on 5xx and timeouts", {timeoutNote, serverErrorNote, retryNote}},
        {"Requests TIMED OUT", {timeoutNote}},
        {"Handle 404 but not 4040", {clientErrorNote}},
        {"Sign-in and login under load", {"Authentication establishes who the caller is. Authorization decides what "
                                          "they may do. Keep them separate and change only the one the request names."}},
        {"Refactoring the migrations",
         {"A refactor changes structure without changing observable behavior, so the existing tests should pass "
          "unchanged.",
          "A schema migration changes structure; a data migration moves or transforms existing rows. Keep them "
          "separate and reversible."}},
        {"Retrying a 503 or 429 after a timeout while offline, then re-auth; latency matters",
         {timeoutNote, clientErrorNote, serverErrorNote, retryNote, offlineNote}},
        {"Make the header blue", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Definitions::notes(c.text), c.notes);
    }
}

}  // namespace
