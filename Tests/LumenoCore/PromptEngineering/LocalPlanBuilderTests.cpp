/*
 * Checks the plan that is built without a model: a hand-made analysis and context go into
 * PromptOptimizer::localPlan, and the returned plan is compared field by field. The first test
 * runs a table of request type, complexity and the quick flag to pin which form of plan comes
 * back. The other two look closer at a bugfix plan, first at how its tasks and code references are
 * linked, then at its identity, timestamps and the fields left unset. The tests share no changing
 * state, so their order does not matter.
 */
#include "PromptEngineering/LocalPlanBuilder.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

RequestAnalysis makeAnalysis(std::string text, TaskType type, int complexity) {
    RequestAnalysis a;
    a.text = std::move(text);
    // Reads the member, because the parameter has already been moved from; the intent therefore
    // has to be set after the text.
    a.intent = "Intent of: " + a.text;
    a.taskType = type;
    a.complexity = complexity;
    a.constraints = {"Do not touch the public API."};
    // The second entry equals the first once outer spaces and letter case are ignored, so these
    // three must reach the plan as two, in the spelling that came first.
    a.confirmedRequirements = {"Lock for 15 minutes.", "  lock for 15 MINUTES ", "Log each lockout."};
    return a;
}

// Builds components numbered from 1: c1 is the one "service", the rest are "api". With 6, one
// component more than a plan references is available, which makes the cut at five visible.
RetrievedContext contextWith(int components) {
    RetrievedContext context;
    for (int i = 1; i <= components; ++i)
        context.components.push_back({"c" + std::to_string(i), "C", i == 1 ? "service" : "api", "src/c" + std::to_string(i),
                                      {}, {}, {}, {}});
    return context;
}

std::vector<std::string> titles(const std::vector<PlanTask>& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.title);
    return out;
}

// Shared by the table rows that expect a generic plan, whatever their task type.
const std::vector<std::string> genericChecks{"Run the existing tests for the affected code.",
                                             "Run the build or type checker."};

TEST(LocalPlanBuilder, ChoosesTheRecipeMinimalOrGenericPlan) {
    struct Case {
        const char* name;
        std::string text;
        TaskType type;
        int complexity;
        bool quick;
        std::vector<std::string> titles;
        std::vector<std::string> criteria;
        std::vector<std::string> checks;
        std::size_t suggestions;
        std::size_t references;
    };
    // Rows are picked to differ in one deciding input. The rename request appears twice: with
    // quick set it gets the recipe and its one suggestion, without quick at complexity 3 it gets
    // the refactor plan. Complexity 1 without quick gives no tasks, criteria or checks, while
    // complexity 0 with quick still gets a full plan.
    const Case cases[] = {
        {"simple request gets only its own lines", "Add a button", TaskType::feature, 1, false, {}, {}, {}, 0, 0},
        {"quick request with a recipe",
         "Please rename fooBar to barBaz",
         TaskType::refactor,
         0,
         true,
         {"Find every usage", "Rename consistently", "Verify"},
         {"No stale references to the old name remain unless intentionally kept.", "Behavior is unchanged."},
         {"Search the project for the old name and review every remaining match.", "Run the build and the existing tests."},
         1,
         0},
        {"quick request without a recipe gets the generic plan at complexity 0",
         "Make the list faster",
         TaskType::performance,
         0,
         true,
         {"Inspect the affected code", "Implement the change", "Cover it with tests"},
         {"The requested behavior works as described.", "Existing tests and the build pass."},
         genericChecks,
         0,
         5},
        {"a recipe only serves quick requests",
         "Please rename fooBar to barBaz",
         TaskType::refactor,
         3,
         false,
         {"Map current usages", "Restructure", "Update callers"},
         {"Behavior is unchanged; existing tests pass without modification.", "No caller is left on the old structure."},
         genericChecks,
         0,
         5},
        {"bugfix",
         "Fix the crash on save",
         TaskType::bugfix,
         3,
         false,
         {"Reproduce the problem", "Locate the cause", "Fix the cause", "Add a regression test"},
         {"The reported problem no longer occurs.", "A test fails before the fix and passes after it.",
          "Existing tests still pass."},
         genericChecks,
         0,
         5},
        {"investigation",
         "Find out how sessions expire",
         TaskType::investigation,
         2,
         false,
         {"Trace the relevant code paths", "Summarize findings with file references"},
         {"Every claim cites a file and line."},
         genericChecks,
         0,
         5},
        {"ui gets the generic plan",
         "Polish the settings screen",
         TaskType::ui,
         2,
         false,
         {"Inspect the affected code", "Implement the change", "Cover it with tests"},
         {"The requested behavior works as described.", "Existing tests and the build pass."},
         genericChecks,
         0,
         5},
    };
    // The same six components go to every row, so a reference count of 0 comes from the chosen
    // form of plan and not from an empty context.
    const auto context = contextWith(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PromptOptimizer::localPlan(makeAnalysis(c.text, c.type, c.complexity), context, c.quick);
        EXPECT_EQ(titles(plan.tasks), c.titles);
        EXPECT_EQ(plan.successCriteria, c.criteria);
        EXPECT_EQ(plan.verificationInstructions, c.checks);
        EXPECT_EQ(plan.suggestedDecisions.size(), c.suggestions);
        EXPECT_EQ(plan.codeReferences.size(), c.references);
        // The request's own lines are carried by every form, repeats removed.
        EXPECT_EQ(plan.constraints, std::vector<std::string>{"Do not touch the public API."});
        // The extra parentheses are needed: the preprocessor would otherwise split the macro
        // argument at the comma inside the braces.
        EXPECT_EQ(plan.confirmedRequirements, (std::vector<std::string>{"Lock for 15 minutes.", "Log each lockout."}));
    }
}

TEST(LocalPlanBuilder, GenericTasksFollowOneAnotherAndReferenceTheFirstFiveComponents) {
    const auto plan =
        PromptOptimizer::localPlan(makeAnalysis("Fix the crash on save", TaskType::bugfix, 4), contextWith(6), false);
    // Each task depends on the one before it by id, t1 to t4, so the list is a chain and
    // renumbering a task means changing the link of its successor. The last task has an empty
    // detail, which is a valid value here.
    const std::vector<PlanTask> expected{
        {"t1", "Reproduce the problem", "Find or write the smallest failing case.", {}},
        {"t2", "Locate the cause", "Trace the failing path in the code.", {"t1"}},
        {"t3", "Fix the cause", "Make the smallest change that fixes it.", {"t2"}},
        {"t4", "Add a regression test", "", {"t3"}},
    };
    EXPECT_EQ(plan.tasks, expected);

    ASSERT_EQ(plan.codeReferences.size(), 5u);
    // The reason text takes in the component's type, "service" for c1, and no line is given since
    // a component stands for a path as a whole.
    EXPECT_EQ(plan.codeReferences.front(),
              (CodeReference{"src/c1", std::nullopt, "service module matching the request", CodeReference::Source::graph}));
    // Together with the size of 5 this shows that components are taken from the front in their
    // given order, and c6 is the one left out.
    EXPECT_EQ(plan.codeReferences.back().path, "src/c5");
    EXPECT_TRUE(PromptOptimizer::localPlan(makeAnalysis("Fix it", TaskType::bugfix, 4), {}, false).codeReferences.empty());
}

TEST(LocalPlanBuilder, ReturnsALocalSkeletonForTheRunToComplete) {
    const auto analysis = makeAnalysis("Fix the crash on save", TaskType::bugfix, 4);
    const auto plan = PromptOptimizer::localPlan(analysis, contextWith(1), false);
    EXPECT_NE(plan.id, UUID{});
    // Equal input still yields a new id per call, so two local plans can't be compared as whole
    // values.
    EXPECT_NE(plan.id, PromptOptimizer::localPlan(analysis, contextWith(1), false).id);
    EXPECT_EQ(plan.originalPrompt, analysis.text);
    EXPECT_EQ(plan.intent, analysis.intent);
    EXPECT_EQ(plan.taskType, TaskType::bugfix);
    EXPECT_EQ(plan.mode, PromptMode::auto_);
    EXPECT_EQ(plan.provider, "local");
    EXPECT_GT(plan.createdAt, 0);
    EXPECT_GE(plan.updatedAt, plan.createdAt);
    EXPECT_EQ(plan.validation, IntentValidation{});
    // One assertion covers the seven empty fields, so a failure does not tell which of them was
    // filled.
    EXPECT_TRUE(plan.optimizedPrompt.empty() && plan.cacheKey.empty() && plan.chainedPrompts.empty() &&
                plan.selectedTechniques.empty() && plan.missingInformation.empty() &&
                plan.plannedComponents.empty() && plan.notices.empty());
    EXPECT_FALSE(plan.revisionOf || plan.workspaceID || plan.guidance || plan.terminology || plan.trace);
    EXPECT_EQ(plan.iterationLimit, 0);
}

}  // namespace
