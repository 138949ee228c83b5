/*
 * Runs PromptQuality::repair on hand-made plans and checks the plan it leaves behind, down to the
 * exact wording of added lines. Repair changes the plan in place and returns labels for what it
 * found lacking. What it does depends on the request: one that needs guidance can gain steps,
 * checks and criteria and lose unrequested remedies, while any other request at most has its lists
 * cleaned, and only if a criterion is vague. Because the texts are compared whole, a change of
 * wording in the repair code must be made here too.
 */
#include "PromptEngineering/PromptQuality.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace lumeno;

namespace {

using Lines = std::vector<std::string>;

// These three are compared character for character with lines that repair adds, so even a changed
// comma fails the tests that use them.
const char* const kRunTests =
    "Run the relevant existing tests and build; report commands, results and checks that could not run.";
const char* const kReplay = "Replay each reproduced failure after the fix and exercise adjacent existing interactions; "
                            "distinguish automated regression coverage from manual observations.";
const char* const kUnchanged = "Previously working behavior remains unchanged in the reproduced scenarios.";

// Fields not set here keep their defaults, so confirmed requirements have to be filled in
// afterwards by the test that needs them.
RequestAnalysis analysisOf(std::string text, TaskType type, int complexity = 2) {
    RequestAnalysis analysis;
    analysis.text = std::move(text);
    analysis.taskType = type;
    analysis.complexity = complexity;
    return analysis;
}

// Returns a pointer into plan.tasks, valid only until that vector changes, or null when no task
// has the id. If an id is repeated, the first task wins. Tests that go on to read the task assert
// that the pointer is not null first.
const PlanTask* findTask(const PromptPlan& plan, std::string_view id) {
    auto found = std::find_if(plan.tasks.begin(), plan.tasks.end(), [&](const PlanTask& t) { return t.id == id; });
    return found == plan.tasks.end() ? nullptr : &*found;
}

// Matches a whole line, not a part of one, so a line that was extended or reworded counts as
// absent.
bool holds(const Lines& lines, std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

Lines titles(const PromptPlan& plan) {
    Lines out;
    for (const auto& t : plan.tasks) out.push_back(t.title);
    return out;
}

// Whatever went in, the tasks that come out form a graph normalizeDependencies accepts.
void expectSoundGraph(const PromptPlan& plan) {
    // All ids are gathered before any link is checked, so a task may depend on one that comes
    // later in the list.
    std::set<std::string> ids;
    for (const auto& t : plan.tasks) ids.insert(t.id);
    for (const auto& t : plan.tasks)
        for (const auto& d : t.dependsOn) {
            EXPECT_TRUE(ids.contains(d)) << t.id << " depends on missing " << d;
            EXPECT_NE(d, t.id) << t.id << " depends on itself";
        }
}

}  // namespace

TEST(QualityRepairTests, PlanWithoutGuidanceOrVagueCriteriaIsUntouched) {
    PromptPlan plan;
    // The 16 ms here is not in the request either, so both the tasks and the criteria hold a
    // figure that a clean-up of metrics could have touched.
    plan.tasks = {{"1", "Add the toggle", "Render it in 16 ms", {}}};
    plan.successCriteria = {"Page loads within 200 ms"};  // unsupported, yet nothing asks for a clean-up
    plan.verificationInstructions = {"Open the settings"};
    // The copy must be taken before the call, since repair works on the plan it is given.
    // Comparing whole plans then also catches a line added somewhere unexpected.
    const PromptPlan before = plan;
    EXPECT_TRUE(PromptQuality::repair(plan, analysisOf("add a dark mode toggle", TaskType::feature, 1)).empty());
    EXPECT_EQ(plan, before);
}

TEST(QualityRepairTests, VagueCriterionWithoutGuidanceCleansListsOnly) {
    PromptPlan plan;
    // The task has two figures the request never gave and a link to a task that does not exist.
    // All of it must survive, which shows that this path does not touch tasks at all.
    plan.tasks = {{"1", "Render the toggle in 50 ms", "Aim for 16 ms frames", {"9"}}};
    // The first criterion is the vague one that sets off the clean-up. The others show what it
    // then does to lines that are not vague.
    plan.successCriteria = {"Everything works as intended", "Toggle switches in 50 ms", "The choice persists",
                            "Page loads within 200 ms"};
    plan.verificationInstructions = {"Measure that it takes 50 ms", "Open the settings"};
    plan.suggestedDecisions = {"Aim for 16 ms frames", "Use the existing theme tokens"};
    const auto tasksBefore = plan.tasks;

    // The result is empty although three lists change, so empty labels do not mean an unchanged
    // plan.
    EXPECT_TRUE(PromptQuality::repair(plan, analysisOf("add a dark mode toggle that loads under 200 ms",
                                                       TaskType::feature, 1))
                    .empty());
    // 50 ms appears nowhere in the request, so that line goes. 200 ms does appear there, so the
    // page load line stays even though it is worded differently.
    EXPECT_EQ(plan.successCriteria, (Lines{"The choice persists", "Page loads within 200 ms"}));
    EXPECT_EQ(plan.verificationInstructions, (Lines{"Open the settings"}));
    EXPECT_EQ(plan.suggestedDecisions, (Lines{"Use the existing theme tokens"}));
    EXPECT_EQ(plan.tasks, tasksBefore);
}

TEST(QualityRepairTests, BugRequestGetsReproductionFirstAndBugChecks) {
    // No "button" here: a request naming a small control has a quick recipe and no guidance.
    const RequestAnalysis analysis = analysisOf("the export doesn't work and sometimes crashes", TaskType::bugfix);
    PromptPlan plan;
    // The only task goes straight to a change nobody asked for, with no step that looks into the
    // bug first.
    plan.tasks = {{"1", "Update the export handler", "Rewrite the writer", {}}};
    plan.successCriteria = {"No new bugs or regressions in existing functionality"};

    const Lines labels = PromptQuality::repair(plan, analysis);
    // The labels describe the plan as it came in, and their order is part of what is checked.
    EXPECT_EQ(labels, (Lines{"missing execution strategy", "missing verification", "weak acceptance criteria"}));
    ASSERT_FALSE(plan.tasks.empty());
    // The reproduction must come first, ahead of the template steps, because the later fix rests
    // on what it finds.
    EXPECT_EQ(plan.tasks.front().id, "quality_reproduction");
    EXPECT_EQ(plan.tasks.front().title, "Reproduce the reported symptoms");
    // The request is split at "and" into two symptoms, which are joined again with a semicolon.
    EXPECT_EQ(plan.tasks.front().detail, "Repeat the affected operation under the reported conditions and record which "
                                         "symptoms occur: the export doesn't work; sometimes crashes.");
    // The unrequested rewrite is withdrawn into a hypothesis; the bug template fills the plan.
    EXPECT_EQ(findTask(plan, "1"), nullptr);
    // Only the title of the withdrawn task is carried over. Its detail, "Rewrite the writer", is
    // not part of the sentence.
    EXPECT_TRUE(holds(plan.suggestedDecisions, "Possible causes or approaches to evaluate only if evidence supports "
                                               "them: Update the export handler. These are hypotheses, not prescribed "
                                               "fixes."));
    EXPECT_TRUE(holds(titles(plan), "Fix confirmed issues"));
    EXPECT_TRUE(holds(plan.verificationInstructions, kRunTests));
    EXPECT_TRUE(holds(plan.verificationInstructions, kReplay));
    // The specific re-test of what did not work replaces the generic failure replay.
    EXPECT_EQ(plan.successCriteria,
              (Lines{"Retest each interaction reported as not working and report any failure that still reproduces."}));
    expectSoundGraph(plan);
}

TEST(QualityRepairTests, QuickRecipeRequestNeedsNoGuidance) {
    PromptPlan plan;
    // Nearly the same request and the same task title as in the previous test, but with "button"
    // in the request. Here the task stays and no step is added, so the request alone makes the
    // difference.
    plan.tasks = {{"1", "Update the export handler", "", {}}};
    plan.successCriteria = {"The button works correctly", "The export runs"};
    EXPECT_TRUE(
        PromptQuality::repair(plan, analysisOf("the export button doesn't work and crashes", TaskType::bugfix)).empty());
    // The vague line goes and nothing takes its place, since new criteria come only with guidance.
    EXPECT_EQ(plan.successCriteria, (Lines{"The export runs"}));
    EXPECT_EQ(plan.tasks.size(), 1u);
}

TEST(QualityRepairTests, OpenEndedRequestKeepsOnlyEvidenceSteps) {
    PromptPlan plan;
    // Task 1 has the title of an inspection, but its detail proposes a change, and that is enough
    // to withdraw it. Task 3 only gathers evidence and is the one that stays.
    plan.tasks = {{"1", "Review the settings code", "Add caching for settings", {}},
                  {"2", "Add dark mode", "", {"1"}},
                  {"3", "Inspect error handling", "Read the logs", {"2"}}};
    plan.successCriteria = {"Settings open faster"};
    // "Use" prescribes a solution and is withdrawn, while "Consider" leaves the matter open and
    // stays.
    plan.suggestedDecisions = {"Use a state management library", "Consider splitting the view"};
    PromptQuality::repair(plan, analysisOf("make the app better", TaskType::other, 0));

    EXPECT_EQ(findTask(plan, "1"), nullptr);
    EXPECT_EQ(findTask(plan, "2"), nullptr);
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(findTask(plan, "3"), nullptr);
    EXPECT_TRUE(findTask(plan, "3")->dependsOn.empty());  // rewired through 2 to 1, which is gone too
    EXPECT_EQ(plan.successCriteria, (Lines{"Each proposed change identifies an observed problem and evidence; "
                                           "unresolved policy decisions are explicitly reported."}));
    // Checked at the front because this advice has to be read before any other check is chosen.
    EXPECT_EQ(plan.verificationInstructions.front(),
              "Inspect existing behavior and policy before choosing checks; verify confirmed changes against that "
              "baseline and report actual results.");
    EXPECT_TRUE(holds(plan.suggestedDecisions, "Consider splitting the view"));
    // All withdrawn items share one sentence, tasks first and then suggestions, each in its old
    // order.
    EXPECT_TRUE(holds(plan.suggestedDecisions,
                      "Possible causes or approaches to evaluate only if evidence supports them: Review the settings "
                      "code; Add dark mode; Use a state management library. These are hypotheses, not prescribed "
                      "fixes."));
}

TEST(QualityRepairTests, MetricSupportComesFromRequestAnswersAndContext) {
    struct Case { const char* name; Lines confirmed; Lines notes; bool kept; };
    // Neither source repeats the criterion word for word: "Pages load under 200 ms" and "Budget:
    // 200 ms per page" both support "Page loads within 200 ms". The shared figure is what counts.
    const Case cases[] = {
        {"nowhere", {}, {}, false},
        {"confirmed answer", {"Pages load under 200 ms"}, {}, true},
        {"workspace note", {}, {"Budget: 200 ms per page"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestAnalysis analysis = analysisOf("add a reports page", TaskType::feature, 1);
        analysis.confirmedRequirements = c.confirmed;
        RetrievedContext context;
        context.notes = c.notes;
        PromptPlan plan;
        // The vague second line is there to set off the clean-up. As the first test shows, an
        // unsupported figure alone can be left standing.
        plan.successCriteria = {"Page loads within 200 ms", "Works correctly"};
        PromptQuality::repair(plan, analysis, context);
        EXPECT_EQ(holds(plan.successCriteria, "Page loads within 200 ms"), c.kept);
        EXPECT_FALSE(holds(plan.successCriteria, "Works correctly"));
    }
}

TEST(QualityRepairTests, AddedIdsStayUnique) {
    {
        PromptPlan plan;
        // The plan already uses the id repair would give its own step, so the new one gets an
        // underscore and the existing task's id is not taken over. Links elsewhere that name the
        // old id therefore keep their meaning.
        plan.tasks = {{"quality_reproduction", "Fix the export crash", "", {}}};
        PromptQuality::repair(plan, analysisOf("the export doesn't work", TaskType::bugfix));
        EXPECT_EQ(plan.tasks.front().id, "quality_reproduction_");
        EXPECT_EQ(plan.tasks.front().title, "Reproduce the reported symptoms");
    }
    {
        PromptPlan plan;
        // Only the step that collides is renamed. The next one is still "quality1", because its
        // number is its place in the template and does not shift.
        plan.tasks = {{"quality0", "Document the page", "", {}}};
        PromptQuality::repair(plan, analysisOf("add a settings page with three tabs", TaskType::feature));
        ASSERT_NE(findTask(plan, "quality0_"), nullptr);
        EXPECT_EQ(findTask(plan, "quality0_")->title, "Inspect integration points");
        ASSERT_NE(findTask(plan, "quality1"), nullptr);
        EXPECT_EQ(findTask(plan, "quality1")->title, "Implement the requested behavior");
    }
}

TEST(QualityRepairTests, TemplateFollowsTheRequestKind) {
    struct Case { const char* name; RequestAnalysis analysis; Lines titles; };
    // The wording of the request can outweigh its task type: the second row is marked as a bugfix
    // but gets the refactor steps. The first row shows the reverse pull, where the word "bug" does
    // not turn a refactor into a bug hunt.
    const Case cases[] = {
        {"refactor never gets the bug template",
         analysisOf("refactor the loader, there is a bug in it", TaskType::refactor),
         {"Map behavior and callers", "Refactor in reviewable changes"}},
        {"cleaning up code on one line is a refactor",
         analysisOf("the loader has a bug; clean up its code", TaskType::bugfix),
         {"Map behavior and callers", "Refactor in reviewable changes"}},
        {"security", analysisOf("make the login more secure", TaskType::feature),
         {"Review the existing security boundary", "Address confirmed weaknesses"}},
        {"interface", analysisOf("polish the visual design of the sidebar", TaskType::ui),
         {"Inspect the current interface", "Apply focused improvements"}},
        {"investigation", analysisOf("find out why sync stops", TaskType::investigation),
         {"Trace the relevant implementation", "Report findings"}},
        {"test", analysisOf("write tests for the parser and the lexer", TaskType::test),
         {"Map scenarios to behavior", "Cover meaningful cases"}},
        {"otherwise", analysisOf("add a settings page with three tabs", TaskType::feature),
         {"Inspect integration points", "Implement the requested behavior"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty plan means every title found afterwards was put there by repair.
        PromptPlan plan;
        PromptQuality::repair(plan, c.analysis);
        for (const auto& title : c.titles) EXPECT_TRUE(holds(titles(plan), title)) << title;
        EXPECT_FALSE(holds(titles(plan), "Locate and reproduce"));
    }
    PromptPlan acrossLines;
    // The same words as in the second row, but a line break parts "clean up" from "code". The
    // phrase is then not recognised and the bugfix type decides, so the bug template comes back.
    PromptQuality::repair(acrossLines, analysisOf("the loader has a bug; clean up\nits code", TaskType::bugfix));
    EXPECT_TRUE(holds(titles(acrossLines), "Locate and reproduce"));
}

TEST(QualityRepairTests, TemplateStepsSkippedWhenPresent) {
    // No symptom in the request, so no reproduction step joins the plan first.
    const RequestAnalysis analysis = analysisOf("speed up the export", TaskType::performance);
    {
        // A step whose title the plan already names is skipped; the next keeps its position id.
        PromptPlan plan;
        // One task is not enough to keep the template out, even when it overlaps with a step. Only
        // the overlapping step is left out.
        plan.tasks = {{"1", "Establish a baseline for the export", "", {}}};
        PromptQuality::repair(plan, analysis);
        EXPECT_EQ(findTask(plan, "quality0"), nullptr);
        ASSERT_NE(findTask(plan, "quality1"), nullptr);
        EXPECT_EQ(findTask(plan, "quality1")->title, "Profile before changing code");
    }
    {
        // Two tasks, one investigating: no template at all.
        PromptPlan plan;
        // With an investigation and a fix the plan already has its own shape, so generic steps
        // would only repeat it.
        plan.tasks = {{"1", "Profile the export", "", {}}, {"2", "Fix the slow export path", "", {}}};
        PromptQuality::repair(plan, analysis);
        EXPECT_EQ(findTask(plan, "quality0"), nullptr);
        EXPECT_EQ(findTask(plan, "quality1"), nullptr);
    }
}

TEST(QualityRepairTests, MeasureFixAndDatabaseSteps) {
    {
        PromptPlan plan;
        // Neither task measures anything, although the request complains about speed. Since the
        // plan has two tasks with one investigating, no template fills the gap and the single
        // measuring step has to.
        plan.tasks = {{"1", "Inspect the search code", "", {}}, {"2", "Fix the search", "", {}}};
        PromptQuality::repair(plan, analysisOf("search takes forever", TaskType::performance));
        ASSERT_NE(findTask(plan, "quality_measure"), nullptr);
        EXPECT_EQ(findTask(plan, "quality_measure")->title, "Profile the reported slow path");
        // The request names no target, so the added check and criterion compare before with after
        // instead of stating a number.
        EXPECT_TRUE(holds(plan.verificationInstructions, "Measure the same representative workload before and after; "
                                                         "report the observed result without inventing a target."));
        EXPECT_TRUE(holds(plan.successCriteria, "The reported slow operation shows lower measured latency on the same "
                                                "representative workload, with no invented numerical target."));
    }
    {
        PromptPlan plan;
        // The plan goes from inspecting to testing with nothing in between that makes the change
        // the request asks for.
        plan.tasks = {{"1", "Inspect the upload code", "", {}}, {"2", "Test the upload", "", {}}};
        PromptQuality::repair(plan, analysisOf("please fix the upload", TaskType::bugfix));
        ASSERT_EQ(plan.tasks.size(), 3u);
        // The fix is inserted before the verification, not appended, so the list still reads in
        // working order.
        EXPECT_EQ(plan.tasks[1].id, "quality_fix");
        EXPECT_EQ(plan.tasks[1].title, "Fix confirmed issues");
        // The links follow the role rules: the fix waits for the investigation "1", and the test
        // waits for the fix. The tasks had no links at all before.
        EXPECT_EQ(plan.tasks[1].dependsOn, (Lines{"1"}));
        EXPECT_EQ(plan.tasks[2].dependsOn, (Lines{"quality_fix"}));
    }
    {
        PromptPlan plan;
        // Only the request mentions a query. No task looks at the database, so a separate step is
        // added.
        plan.tasks = {{"1", "Inspect the orders page", "", {}}, {"2", "Fix the slow page", "", {}}};
        PromptQuality::repair(plan, analysisOf("speed up the orders query", TaskType::performance));
        ASSERT_NE(findTask(plan, "quality_db_diagnostics"), nullptr);
        EXPECT_EQ(findTask(plan, "quality_db_diagnostics")->title, "Inspect database query plans");
    }
    {
        PromptPlan plan;
        // Here a task already reviews the SQL, so the advice is appended to its detail instead of
        // becoming a second, competing step.
        plan.tasks = {{"1", "Review the SQL for orders", "Read it.", {}}, {"2", "Fix the slow page", "", {}}};
        PromptQuality::repair(plan, analysisOf("speed up the orders query", TaskType::performance));
        EXPECT_EQ(findTask(plan, "quality_db_diagnostics"), nullptr);
        EXPECT_EQ(findTask(plan, "1")->detail, "Read it. Inspect query plans, timings and access patterns; treat "
                                               "bottlenecks as hypotheses until diagnostics support them.");
    }
}

TEST(QualityRepairTests, ConcurrentDatabaseTimeouts) {
    // Slowness, parallel load, a database, timeouts and occasional failures all come together
    // here, so several rules apply at once and must not each add their own overlapping lines.
    const RequestAnalysis analysis = analysisOf(
        "Checkout is slow: under concurrent load the database queries time out and orders intermittently fail",
        TaskType::bugfix);
    PromptPlan plan;
    // The first task mixes a reproduction with a diagnosis and a remedy, and the second already
    // diagnoses. Repair has to sort the sentences into the task they belong to.
    plan.tasks = {
        {"r", "Reproduce the timeouts", "Run 50 parallel checkouts. Under the same load, add an index. Change only "
                                        "measured causes.", {}},
        {"q", "Profile the slow query", "Look at query plans and lock contention", {}},
        {"f", "Fix the checkout", "", {}},
    };
    plan.verificationInstructions = {"Run a load test against checkout", "Run the tests"};
    PromptQuality::repair(plan, analysis);

    // The wider criterion for the concurrent workload, checked next, covers the failures, so no
    // separate line to repeat an operation may stand beside it.
    for (const auto& c : plan.successCriteria) EXPECT_FALSE(c.starts_with("Repeat the")) << c;
    EXPECT_TRUE(holds(plan.successCriteria, "Under the same concurrent workload, the reported timeouts and intermittent "
                                            "failures no longer reproduce; record latency before and after."));
    // The load test line goes because the added instruction asks for the same run, but with a
    // comparison of before and after.
    EXPECT_FALSE(holds(plan.verificationInstructions, "Run a load test against checkout"));
    EXPECT_TRUE(holds(plan.verificationInstructions, "Repeat the same concurrent workload before and after; record "
                                                     "latency and timeout/failure observations without inventing a "
                                                     "target."));
    // The profiling step names two causes already; the merged diagnostic detail lists the rest,
    // and the reproduction no longer prescribes its own diagnosis.
    const std::string diagnostics =
        "Look at query plans and lock contention Under the reported concurrent workload, inspect connection-pool "
        "waits or exhaustion, timeout evidence, CPU, memory, or I/O saturation, consider indexes only when "
        "query-plan evidence supports them as candidate causes. Change only measured causes.";
    // Searches by detail because the test does not fix which task ends up with the text. Query
    // plans and lock contention are missing from the added list since the task named them itself;
    // the plan further down, which names neither in a diagnostic step, gets both.
    EXPECT_TRUE(std::any_of(plan.tasks.begin(), plan.tasks.end(), [&](const PlanTask& t) { return t.detail == diagnostics; }));
    for (const auto& t : plan.tasks) EXPECT_EQ(t.detail.find("Under the same load"), std::string::npos) << t.id;

    // Without a diagnostic task, one is added naming every cause; the reproduction keeps only
    // its own sentences and the symptoms it did not cover.
    PromptPlan bare;
    bare.tasks = {{"r", "Reproduce the checkout failures",
                   "Run 50 parallel checkouts. Under the same load, compare the plans. Change only measured causes.", {}},
                  {"f", "Fix the checkout", "", {}}};
    PromptQuality::repair(bare, analysis);
    // Of the three sentences only the first describes a reproduction and stays. The symptoms from
    // the request follow, again split at "and", with "intermittently fail" turned into
    // "intermittent failures".
    EXPECT_EQ(findTask(bare, "r")->detail,
              "Run 50 parallel checkouts. The reproduction should cover: Checkout is slow: under concurrent load the "
              "database queries time out; orders intermittent failures.");
    ASSERT_NE(findTask(bare, "quality_db_diagnostics"), nullptr);
    // The title is broader than the "Inspect database query plans" added for a plain slow query,
    // because under parallel load the cause may also lie in the pool, in locks or in the machine.
    EXPECT_EQ(findTask(bare, "quality_db_diagnostics")->title, "Inspect database performance");
    EXPECT_EQ(findTask(bare, "quality_db_diagnostics")->detail,
              "Under the reported concurrent workload, inspect query plans and access patterns, connection-pool waits "
              "or exhaustion, lock contention, timeout evidence, CPU, memory, or I/O saturation, consider indexes only "
              "when query-plan evidence supports them as candidate causes. Change only measured causes.");
    // Back to the first plan: its profiling task took in the diagnosis, so no extra step was
    // needed.
    EXPECT_EQ(findTask(plan, "quality_db_diagnostics"), nullptr);
}

TEST(QualityRepairTests, UnrequestedSuggestionBecomesHypothesis) {
    struct Case { const char* request; bool withdrawn; };
    // The suggestion is the same in both rows. It is withdrawn only when the request does not ask
    // for the index itself.
    const Case cases[] = {
        {"the orders page is buggy and crashes", true},
        {"the orders page is buggy; add an index on orders.created_at", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        PromptPlan plan;
        plan.tasks = {{"1", "Inspect the orders page", "", {}}, {"2", "Fix the crash", "", {}}};
        plan.suggestedDecisions = {"Add an index on orders.created_at"};
        PromptQuality::repair(plan, analysisOf(c.request, TaskType::bugfix));
        // The two checks are opposites, so the suggestion must appear in exactly one form: as it
        // was given, or inside the hypothesis sentence, but not in both or in neither.
        EXPECT_EQ(holds(plan.suggestedDecisions, "Add an index on orders.created_at"), !c.withdrawn);
        EXPECT_EQ(holds(plan.suggestedDecisions, "Possible causes or approaches to evaluate only if evidence supports "
                                                 "them: Add an index on orders.created_at. These are hypotheses, not "
                                                 "prescribed fixes."),
                  c.withdrawn);
    }
}

TEST(QualityRepairTests, KeepsExistingBehaviorWhenTheRequestSaysSo) {
    PromptPlan plan;
    plan.tasks = {{"1", "Inspect the export", "", {}}, {"2", "Fix the export", "", {}}};
    PromptQuality::repair(plan, analysisOf("the export crashes; fix it without breaking anything", TaskType::bugfix));
    EXPECT_TRUE(holds(plan.successCriteria, kUnchanged));

    // Starts from the plan as already repaired, so the second call also shows that repair can run
    // again on its own output. Only the criteria are replaced.
    PromptPlan stated = plan;
    // Says the same as the standard line in other words and for a narrower case. That is close
    // enough for repair not to add its own.
    stated.successCriteria = {"Existing behavior remains unchanged for saved files"};
    PromptQuality::repair(stated, analysisOf("the export crashes; fix it without breaking anything", TaskType::bugfix));
    EXPECT_FALSE(holds(stated.successCriteria, kUnchanged));
}

TEST(QualityRepairTests, NeverFailsOnMalformedPlans) {
    PromptPlan big;
    const char* const titleCycle[] = {"Inspect the cache",    "Add an index",    "Fix the crash", "Verify the fix",
                                      "Document the change", "Use a pool",      "Test it all"};
    // Each task lists itself, the task three places on and an id that does not exist. The index
    // wraps at 25, so t23 lists t23, t1 and "nowhere", and the links between tasks form a ring.
    for (int i = 0; i < 25; ++i)
        big.tasks.push_back({"t" + std::to_string(i), titleCycle[i % 7], "Measure in 30 ms and add caching",
                             {"t" + std::to_string(i), "t" + std::to_string((i + 3) % 25), "nowhere"}});
    big.successCriteria = {"Works correctly", "Loads in 30 ms"};
    big.verificationInstructions = {"Run the tests"};
    big.suggestedDecisions = {"Add caching", "Use a connection pool", "Don't change the API"};
    // The first two lines differ only in case, so the plan also holds a repeated requirement.
    big.confirmedRequirements = {"Keep the API", "keep the api", "Exports fail"};

    PromptPlan repeated;
    // Two tasks share the id "x", and links to it cannot say which one is meant. This plan is kept
    // apart from the others because its ids are not unique to begin with.
    repeated.tasks = {{"x", "Inspect the cache", "", {"x", "y"}},
                      {"x", "Add an index", "", {"x"}},
                      {"y", "Fix the crash", "", {"x", "missing"}}};

    // The last two rows are the extremes: a wish with no detail at complexity 0, and an empty text
    // at complexity 5.
    const RequestAnalysis analyses[] = {
        analysisOf("the export doesn't work and sometimes crashes", TaskType::bugfix),
        analysisOf("Checkout is slow: under concurrent load the database queries time out", TaskType::performance),
        analysisOf("clean up the loader code and refactor it", TaskType::refactor),
        analysisOf("make the app better", TaskType::other, 0),
        analysisOf("", TaskType::other, 5),
    };
    for (const auto& analysis : analyses) {
        SCOPED_TRACE(analysis.text);
        // Guards the test itself. If a request no longer needed guidance, repair would leave the
        // tasks alone and the checks below would say little about adding or rewiring steps.
        ASSERT_TRUE(PromptQuality::needsGuidance(analysis));
        for (const PromptPlan& input : {PromptPlan{}, big}) {
            // Repair changes its argument, so each request gets a fresh copy and sees no traces of
            // the one before.
            PromptPlan plan = input;
            PromptQuality::repair(plan, analysis);
            expectSoundGraph(plan);
            std::set<std::string> ids;
            // insert reports false in second when the id is already in the set, which catches an
            // added step that reuses an id.
            for (const auto& t : plan.tasks) EXPECT_TRUE(ids.insert(t.id).second) << t.id;
        }
        // Only self-links are checked here, since the input already breaks the rule of unique ids.
        PromptPlan plan = repeated;
        PromptQuality::repair(plan, analysis);
        for (const auto& t : plan.tasks)
            for (const auto& d : t.dependsOn) EXPECT_NE(d, t.id);
    }

    // Without guidance only the lists are cleaned; the tasks stay exactly as given.
    PromptPlan plan = big;
    EXPECT_TRUE(PromptQuality::repair(plan, analysisOf("rename the export helper", TaskType::refactor)).empty());
    // Even the self-links and the links to "nowhere" stay, because without guidance the
    // dependencies are not normalised.
    EXPECT_EQ(plan.tasks, big.tasks);
    // One line is vague and the other has a figure the request does not support, so both go. An
    // empty list is a valid outcome and no default is put in.
    EXPECT_EQ(plan.successCriteria, Lines{});
}
