/*
 * Checks the pass that takes clauses contradicting the user's request out of a model plan and
 * reports what it did. correctWithReport returns the changed plan with a list of Correction
 * records, notice turns such records into one sentence, and correct returns the plan with its
 * notices already worded. A clause can be removed, rewritten in place or demoted to a suggestion,
 * and dropping a whole task means rewiring the tasks that depended on it. Most tests use an
 * objective that agrees with the request, because a conflicting one would add a correction of its
 * own.
 */
#include "PromptEngineering/PlanCorrection.hpp"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::SemanticValidator;
using Action = Correction::Action;
using Strings = std::vector<std::string>;

namespace {

// Relies on the member order of ModelPlan::Task. The first three members are all strings, so a
// swapped pair would still compile and only show up as odd test results.
ModelPlan::Task task(std::string id, std::string title, std::string detail = "", Strings dependsOn = {}) {
    return {std::move(id), std::move(title), std::move(detail), std::move(dependsOn)};
}

ModelPlan planWithObjective(std::string objective) {
    ModelPlan plan;
    plan.intent = "Speed up checkout";
    plan.objective = std::move(objective);
    return plan;
}

// Two separate rules in one request: a ban on two topics and an upper limit of three retries,
// which a line naming 3 still meets.
const char* kNoAnalytics = "Never add analytics or tracking. At most 3 retries.";

}  // namespace

TEST(PlanCorrection, PlanWithoutConflictsComesBackByteForByte) {
    ModelPlan plan = planWithObjective("speed up checkout ,and   log it");  // join would re-punctuate this
    plan.role = "Engineer";
    plan.confirmedRequirements = {"Checkout stays fast"};
    plan.constraints = {"Keep the totals exact;  no regressions"};
    plan.suggestedDecisions = {"Cache the totals"};
    plan.successCriteria = {"Page loads faster"};
    plan.verificationSteps = {"Retry up to 3 times, then report"};
    plan.tasks = {task("t1", "Profile the page", "", {"t1", "t1"})};  // untouched when nothing is dropped
    plan.missingInformation = {"Which browser?"};
    const auto corrected = correct(plan, RequestAnalysis(kNoAnalytics));
    // Comparing the whole plan covers the odd spacing, the task that depends on itself twice and
    // the step that sits exactly at the limit of 3 retries.
    EXPECT_EQ(corrected.plan, plan);
    EXPECT_TRUE(corrected.notices.empty());
}

TEST(PlanCorrection, ContradictingTaskIsDroppedWithItsNotice) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    plan.tasks = {task("t1", "Add analytics events to the checkout flow"), task("t2", "Profile the page")};
    const auto corrected = correct(plan, RequestAnalysis("Never add analytics or tracking"));
    ASSERT_EQ(corrected.plan.tasks.size(), 1u);
    EXPECT_EQ(corrected.plan.tasks[0].id, "t2");
    // The quoted rule is shorter than the request: a ban on "analytics or tracking" is treated as
    // one rule for each topic, and the notice cites the one that was broken.
    EXPECT_EQ(corrected.notices, Strings{"Corrected 1 clause that conflicted with the request: removed \"Add analytics "
                                         "events to the checkout flow\" (contradicts \"Never add analytics\")."});
}

TEST(PlanCorrection, RetryCountIsRewrittenInPlaceKeepingItsSeparator) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    // The second step has two clauses. Only the number in the faulty one changes, from 5 to 3; the
    // comma, the "and" and the first clause must stay as they were.
    plan.verificationSteps = {"Retry up to 5 times before failing", "Check the logs, and retry up to 5 times."};
    const auto report = correctWithReport(plan, RequestAnalysis("Fix the upload. At most 3 retries."));
    EXPECT_EQ(report.plan.verificationSteps,
              (Strings{"Retry up to 3 times before failing", "Check the logs, and retry up to 3 times."}));
    ASSERT_EQ(report.corrections.size(), 2u);
    // The record keeps the clause as it read before the rewrite, so the notice can quote what the
    // model had written.
    EXPECT_EQ(report.corrections[0], (Correction{"verification", "Retry up to 5 times before failing",
                                                 "Retry up to 5 times before failing", Action::rewritten,
                                                 "used 5 times where the request limits it to 3 retries"}));
    // For the second step the notice quotes only the clause at fault and leaves out "Check the
    // logs".
    EXPECT_EQ(notice(report.corrections),
              "Corrected 2 clauses that conflicted with the request: rewritten \"Retry up to 5 times before failing\" "
              "(used 5 times where the request limits it to 3 retries); rewritten \"retry up to 5 times.\" (used 5 "
              "times where the request limits it to 3 retries).");
}

TEST(PlanCorrection, NoticeNamesTheFirstTwoOfMany) {
    // The second and third values differ only in case, which shows that the notice quotes the
    // third. The count still covers all three records although two are spelled out.
    const std::vector<Correction> three{{"tasks", "a", "A", Action::removed, "r1"},
                                        {"criteria", "b", "B", Action::demoted, "r2"},
                                        {"tasks", "c", "C", Action::rewritten, "r3"}};
    EXPECT_EQ(notice(three), "Corrected 3 clauses that conflicted with the request: removed \"A\" (r1); demoted \"B\" (r2).");
    // With nothing corrected there is no notice at all, rather than a sentence that counts zero
    // clauses.
    EXPECT_EQ(notice({}), std::nullopt);
    EXPECT_EQ(fromRawValue<Action>("rewritten"), Action::rewritten);
    // Raw names are matched with their case, so a capital letter makes the value unknown.
    EXPECT_EQ(fromRawValue<Action>("Removed"), std::nullopt);
}

TEST(PlanCorrection, ObjectiveFallsBackToTheRequestOrItsIntent) {
    const ModelPlan plan = planWithObjective("Add analytics events to checkout");
    struct Case { std::string request; bool fitsAsObjective; };
    // 32 is the length of "Never add analytics or tracking " with its final space, so 189 more
    // characters give 221, one over the limit.
    const std::string tail(221 - 32, 'x');
    const Case cases[] = {
        {"Never add analytics or tracking", true},
        {"Never add analytics or tracking " + std::string(220 - 32, 'x'), true},  // 220 characters
        {"Never add analytics or tracking " + tail, false},                       // 221 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.size());
        RequestAnalysis analysis(c.request);
        // Set after the analysis so that the fallback text differs from the request and the check
        // can tell which of the two was used.
        analysis.intent = "Keep checkout private";
        const auto report = correctWithReport(plan, analysis);
        // A request of up to 220 characters replaces the rejected objective whole; from 221 on the
        // intent is used instead.
        EXPECT_EQ(report.plan.objective, c.fitsAsObjective ? c.request : "Keep checkout private");
        EXPECT_EQ(report.corrections.size(), 1u);  // the fallback itself is not recorded
    }
}

TEST(PlanCorrection, LineLevelRulesForSuggestionsAndConstraints) {
    // asSuggestion picks the list that receives the line, and dropped is the expected outcome. A
    // line that is kept must come back unchanged.
    struct Case { const char* line; bool asSuggestion; bool dropped; };
    // After a symptom label, a suggestion goes only if all the rest is a ban, so "and make the
    // page faster" saves the third case. The "Unchanged" label is recognised in either case and
    // with a space before the colon, but "or the layout" gives the line real content and keeps it.
    const Case cases[] = {
        {"Reported behavior: never add analytics", true, true},
        {"Investigate the reported symptom: never add tracking", true, true},
        {"Reported behavior: never add analytics, and make the page faster", true, false},
        {"Never add tracking pixels, and make the page faster", true, true},  // no label: the whole line decides
        {"Unchanged: breaking anything.", false, true},
        {"unchanged : breaking things", false, true},
        {"Unchanged: breaking anything, or the layout", false, false},
        {"Unchanged: breaking anything.", true, false},  // the label rule is the constraints' own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ModelPlan plan = planWithObjective("Speed up checkout");
        (c.asSuggestion ? plan.suggestedDecisions : plan.constraints) = {c.line};
        const auto report = correctWithReport(plan, RequestAnalysis(kNoAnalytics));
        const Strings& list = c.asSuggestion ? report.plan.suggestedDecisions : report.plan.constraints;
        EXPECT_EQ(list, c.dropped ? Strings{} : Strings{c.line});
        if (!c.dropped) continue;
        ASSERT_EQ(report.corrections.size(), 1u);
        // The recorded clause is the whole line with its label, because these rules judge lines
        // and not single clauses.
        EXPECT_EQ(report.corrections[0].clause, c.line);
        EXPECT_EQ(report.corrections[0].reason,
                  c.asSuggestion ? "a user constraint belongs in Constraints, not symptom or approach guidance"
                                 : "rewrote a malformed preservation label as a no-break rule from the request");
    }
}

TEST(PlanCorrection, OutcomePrescriptionCarriesOnToTheEndOfItsSentence) {
    ModelPlan plan = planWithObjective("Cover the empty list");
    // The request asks for tests, not for new behaviour, so "Show a placeholder" is removed and
    // "display a retry button" goes with it as its continuation. "then log the event" stops the
    // chain; as the new start of the step it loses "then" and gains a capital.
    plan.verificationSteps = {
        "Show a placeholder for the empty list, and display a retry button, then log the event. Display a toast",
        "Show a placeholder for the empty list. Display a toast"};
    const auto report = correctWithReport(plan, RequestAnalysis("Test the empty list and a single item"));
    // A kept clause ends the chain, and so does a new sentence.
    EXPECT_EQ(report.plan.verificationSteps, (Strings{"Log the event. Display a toast", "Display a toast"}));
    // Two removals come from the first step and one from the second, so index 1 is the continued
    // clause.
    ASSERT_EQ(report.corrections.size(), 3u);
    EXPECT_EQ(report.corrections[1].clause, "display a retry button");
    EXPECT_EQ(report.corrections[1].reason, "continues a behavior the request did not ask for");
}

TEST(PlanCorrection, DemotedClausesJoinTheSuggestionsOnce) {
    ModelPlan plan = planWithObjective("Add retries to the upload");
    // The first criterion has the same words in different case, so it leaves the criteria without
    // being added to the suggestions a second time.
    plan.suggestedDecisions = {"retry ONLY for large files"};
    plan.successCriteria = {"Retry only for large files", "Uploads succeed; retry only for slow links",
                            "Retry only for slow links"};
    const auto report = correctWithReport(plan, RequestAnalysis("Add retries to the upload"));
    // Only the clause after the semicolon is demoted; the other half stays behind without its
    // separator.
    EXPECT_EQ(report.plan.successCriteria, Strings{"Uploads succeed"});
    EXPECT_EQ(report.plan.suggestedDecisions,
              (Strings{"retry ONLY for large files", "retry only for slow links", "Retry only for slow links"}));
}

TEST(PlanCorrection, TaskWithoutTitleTakesItsDetailsFirstClause) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    // In t1 the title conflicts, so the first clause of the detail moves up, the rest stays as
    // detail, and the id and dependencies are kept. In t2 the detail conflicts as well, which
    // leaves nothing to use as a title, and the task is dropped. In t3 the only clause moves up
    // and the detail ends empty.
    plan.tasks = {task("t1", "Add analytics events", "profile the checkout page; cache the totals.", {"t0"}),
                  task("t2", "Add tracking", "Add analytics events"),
                  task("t3", "Add tracking", "Measure the page")};
    const auto report = correctWithReport(plan, RequestAnalysis(kNoAnalytics));
    ASSERT_EQ(report.plan.tasks.size(), 2u);
    EXPECT_EQ(report.plan.tasks[0], task("t1", "profile the checkout page", "cache the totals.", {"t0"}));
    EXPECT_EQ(report.plan.tasks[1], task("t3", "Measure the page", ""));
}

TEST(PlanCorrection, DependenciesOnDroppedTasksAreRewiredThroughChainsAndCycles) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    // For t4, d1 leads to d2, which leads back to d1 and on to t1 and t5. Removing t4 itself and
    // the repeated t1 leaves t1 and t5. For t5, d2 gives t1 and t5 in the same way, and only t1
    // remains.
    plan.tasks = {task("t1", "Profile the page"),
                  task("d1", "Add analytics events", "", {"d2"}),
                  task("d2", "Add tracking", "", {"d1", "t1", "t5"}),  // a cycle among dropped tasks
                  task("t4", "Cache the totals", "", {"d1", "t4", "t1"}),
                  task("t5", "Measure again", "", {"d2", "t1"})};
    const auto report = correctWithReport(plan, RequestAnalysis(kNoAnalytics));
    ASSERT_EQ(report.plan.tasks.size(), 3u);
    // Indexes refer to the shortened list: with d1 and d2 gone, t4 is at 1 and t5 at 2.
    EXPECT_EQ(report.plan.tasks[1].dependsOn, (Strings{"t1", "t5"}));
    EXPECT_EQ(report.plan.tasks[2].dependsOn, Strings{"t1"});  // itself removed, then the repeat
}

TEST(PlanCorrection, DiamondChainsOfDroppedTasksResolveInOnePass) {
    // Forty levels of diamonds: each dropped pair depends on both of the next pair. Following
    // every path would take 2^40 steps; the result is just the task at the bottom.
    ModelPlan plan = planWithObjective("Speed up checkout");
    const int levels = 40;
    auto id = [](int level, char side) { return "d" + std::to_string(level) + side; };
    plan.tasks.push_back(task("top", "Profile the page", "", {id(0, 'a'), id(0, 'b')}));
    for (int level = 0; level < levels; ++level) {
        // Level 39 is the last one and points to "base", the one surviving task that every path
        // reaches.
        Strings next = level + 1 < levels ? Strings{id(level + 1, 'a'), id(level + 1, 'b')} : Strings{"base"};
        plan.tasks.push_back(task(id(level, 'a'), "Add analytics events", "", next));
        plan.tasks.push_back(task(id(level, 'b'), "Add tracking", "", next));
    }
    plan.tasks.push_back(task("base", "Measure the page"));
    const auto report = correctWithReport(plan, RequestAnalysis(kNoAnalytics));
    ASSERT_EQ(report.plan.tasks.size(), 2u);
    // "base" is reached through both sides of each diamond but must be listed once.
    EXPECT_EQ(report.plan.tasks[0].dependsOn, Strings{"base"});
    // One record for each dropped task: 40 levels of two give 80, however many paths lead through
    // them.
    EXPECT_EQ(report.corrections.size(), 2u * levels);
}
