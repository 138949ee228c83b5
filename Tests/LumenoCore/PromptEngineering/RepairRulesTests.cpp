#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/RepairRules.hpp"

#include <gtest/gtest.h>

using namespace lumeno;
using namespace lumeno::PromptQuality::RepairRules;

namespace {

using Lines = std::vector<std::string>;

RequestAnalysis analysisOf(std::string text, Lines confirmed = {}) {
    RequestAnalysis analysis;
    analysis.text = std::move(text);
    analysis.confirmedRequirements = std::move(confirmed);
    return analysis;
}

const std::string kRepro = "Repeat the reproduction that exposed the reported failure after the change and report any "
                           "failure that still reproduces.";
const std::string kFroze = "Repeat the scenario that previously froze the interface and confirm it stays interactive "
                           "throughout.";

}  // namespace

TEST(RepairRulesTests, UnsupportedMetric) {
    struct Case { const char* line; const char* support; bool unsupported; };
    const Case cases[] = {
        {"p95 under 250 ms", "keep it under 250ms", true},  // "250 ms" with its space is not in the support
        {"p95 under 250 ms", "keep it under 250 MS", false},
        {"Renders at 60 fps and loads in 2 seconds", "60 fps please", true},
        {"Takes 100\u2013200 ms", "between 100\u2013200 ms", false},
        {"Cut errors by 40%", "the request says nothing", true},
        {"Load the page twice", "", false},  // no metric at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(unsupportedMetric(c.line, c.support), c.unsupported);
    }
}

TEST(RepairRulesTests, RemedyTests) {
    struct Case { const char* line; const char* request; bool requested; bool unrequested; };
    const Case cases[] = {
        {"Add caching for search results", "please add caching for search results", true, false},
        {"Add caching for search results", "search is slow", false, true},
        {"Add", "please add caching", false, true},  // no object words
        {"Add caching for results if needed", "add caching for results", true, false},
        {"Inspect the logs and add an index", "add an index", false, true},  // "index" stands alone at the end
        {"Inspect the logs", "add an index", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " | " + c.request);
        EXPECT_EQ(explicitlyRequested(c.line, c.request), c.requested);
        EXPECT_EQ(hasUnrequestedRemedy(c.line, c.request), c.unrequested);
    }
}

TEST(RepairRulesTests, PrescribesAndFixSteps) {
    EXPECT_TRUE(prescribes("Add an index on orders", remedyPattern));
    EXPECT_TRUE(prescribes("Use a connection pool", remedyPattern));
    EXPECT_FALSE(prescribes("Use profiling to find the hot path", remedyPattern));
    EXPECT_FALSE(prescribes("Inspect and add an index", remedyPattern));  // the verb must lead
    EXPECT_TRUE(isFixStep("Address confirmed weaknesses"));
    EXPECT_FALSE(isFixStep("Fixture setup"));
}

TEST(RepairRulesTests, RemoveTasksRewiresOneLevel) {
    auto planOf = [] {
        PromptPlan plan;
        plan.tasks = {{"A", "Inspect A", "", {}}, {"B", "Add B", "", {"A"}}, {"C", "Verify C", "", {"B", "A"}},
                      {"D", "Document D", "", {"B"}}};
        return plan;
    };
    {
        PromptPlan plan = planOf();
        Lines candidates{"earlier"};
        removeTasks(plan, [](const PlanTask& t) { return t.id == "B"; }, candidates);
        EXPECT_EQ(candidates, (Lines{"earlier", "Add B"}));
        ASSERT_EQ(plan.tasks.size(), 3u);
        EXPECT_EQ(plan.tasks[1].dependsOn, (Lines{"A"}));  // B replaced by A, the repeat dropped
        EXPECT_EQ(plan.tasks[2].dependsOn, (Lines{"A"}));
    }
    {
        PromptPlan plan = planOf();
        Lines candidates;
        removeTasks(plan, [](const PlanTask& t) { return t.id == "A" || t.id == "B"; }, candidates);
        EXPECT_EQ(candidates, (Lines{"Inspect A", "Add B"}));
        ASSERT_EQ(plan.tasks.size(), 2u);
        EXPECT_TRUE(plan.tasks[0].dependsOn.empty());
        EXPECT_TRUE(plan.tasks[1].dependsOn.empty());
    }
    {
        PromptPlan plan = planOf();
        Lines candidates;
        removeTasks(plan, [](const PlanTask&) { return false; }, candidates);
        EXPECT_EQ(plan.tasks, planOf().tasks);
        EXPECT_TRUE(candidates.empty());
    }
}

TEST(RepairRulesTests, SymptomsAndTheirChecks) {
    struct Case { const char* request; Lines symptoms; };
    const Case cases[] = {
        {"The app freezes when opening settings and exports fail",
         {"The app freezes when opening settings", "exports fail"}},
        // After a comma, "and" is not a cut: the comma took the space.
        {"The app freezes when opening settings, and exports fail",
         {"The app freezes when opening settings", "and exports fail"}},
        {"Search is slow. Don't change the API.", {"Search is slow"}},  // a directive clause holds no symptom
        {"The settings window TAKES ages to open", {"The settings window TAKES ages to open"}},
        {"The export takes ages to opening", {}},
        // A negated "break" says what must keep working; the rest of a clause may still report.
        {"add CSV export to the reports page; make sure it doesn't break the PDF export", {}},
        {"it never breaks on small files but breaks on large ones", {"breaks on large ones"}},
        {"the export breaks on large files", {"the export breaks on large files"}},
        {"saving breaks the layout", {"saving breaks the layout"}},
        {"Add a dark mode toggle", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(symptoms(analysisOf(c.request)), c.symptoms);
    }
}

TEST(RepairRulesTests, ObservableChecks) {
    struct Case { const char* symptom; Lines checks; };
    const Case cases[] = {
        {"The app freezes when opening settings", {kFroze}},
        {"exports fail", {kRepro}},
        {"search takes forever",
         {"Repeat the reported slow operation under the same conditions after the fix and record the result."}},
        {"the save button doesn't work",
         {"Repeat the affected button actions after the fix and confirm they respond in the same scenarios.",
          "Retest each interaction reported as not working and report any failure that still reproduces."}},
        {"timeouts under load", {"Repeat the reported concurrent workload and confirm the same timeout no longer occurs."}},
        {"the page takes long to load",
         {"Repeat the reported slow operation under the same conditions after the fix and record the result."}},
        {"every retry takes a toll",
         {"Reproduce the reported behavior before the change, then repeat the same steps and report any remaining "
          "failure."}},
        {"the colours look odd",
         {"Reproduce the reported behavior before the change, then repeat the same steps and report any remaining "
          "failure."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symptom);
        EXPECT_EQ(PromptQuality::observableChecks(c.symptom), c.checks);
    }
}

TEST(RepairRulesTests, SymptomNamingAndCoverage) {
    struct Case { const char* symptom; bool database; const char* name; };
    const Case cases[] = {
        {"intermittently fails", true, "Database operations fail intermittently"},
        {"intermittently failed", false, "Intermittent failures"},
        {"time out on save", true, "Database operations time out on save"},
        {"time out on save", false, "time out on save"},
        {"timeouts under load", true, "timeouts under load"},  // "timeout" must end the word
        {"exports fail", true, "exports fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symptom);
        EXPECT_EQ(symptomName(c.symptom, c.database), c.name);
    }
    EXPECT_TRUE(symptomCovered("exports fail", "Run the export and watch it fail"));
    EXPECT_FALSE(symptomCovered("the app freezes when opening settings", "Open the settings"));
    EXPECT_TRUE(symptomCovered("the", "anything"));  // no content words
}

TEST(RepairRulesTests, ConfirmedRequirementSplit) {
    const Lines symptomList{"exports fail"};
    const Lines user{"Keep the CSV column order as it is today"};
    // Almost word for word the user's answer: kept whole.
    EXPECT_EQ(splitConfirmedRequirement("Keep the CSV column order as it is", symptomList, user),
              (Lines{"Keep the CSV column order as it is"}));
    // Only restating the symptom: gone.
    EXPECT_EQ(splitConfirmedRequirement("Exports fail", symptomList, user), Lines{});
    // Nothing to cut: whole.
    EXPECT_EQ(splitConfirmedRequirement("Write one row per order", symptomList, user), (Lines{"Write one row per order"}));
}

TEST(RepairRulesTests, SuggestionPruning) {
    EXPECT_TRUE(prunesSuggestion("Don't change the public API", "search is slow"));
    EXPECT_TRUE(prunesSuggestion("Investigate the reported behavior: search is slow", "search is slow"));
    EXPECT_FALSE(prunesSuggestion("Investigate the reported behavior: uploads hang", "search is slow"));
    EXPECT_FALSE(prunesSuggestion("Consider caching search results", "search is slow"));
}

TEST(RepairRulesTests, HypothesisCandidates) {
    PromptPlan plan;
    EXPECT_EQ(hypothesisCandidates({"Add a cache for search results", "Add caching for search results.",
                                    "Optimize the database", "Update the API configuration", "Add an index on orders"},
                                   false, plan),
              (Lines{"Add a cache for search results", "Add an index on orders"}));

    // In the concurrent-timeout case an index is a diagnosis to be earned, and logging is
    // already part of a plan that reads logs.
    plan.verificationInstructions = {"Check the logs for timeouts"};
    EXPECT_EQ(hypothesisCandidates({"Add an index on orders", "Enable slow query logging", "Increase the pool size"},
                                   true, plan),
              (Lines{"Increase the pool size"}));
}

TEST(RepairRulesTests, PreservationFilterKeepsOneClaimPerObject) {
    const Lines criteria{"The public API stays unchanged", "Output is identical for the public API",
                         "Search returns results", "The layout is preserved"};
    EXPECT_EQ(preservationFilter(criteria, {"public API", "layout"}),
              (Lines{"The public API stays unchanged", "Search returns results", "The layout is preserved"}));
    EXPECT_EQ(preservationFilter(criteria, {}), criteria);
}
