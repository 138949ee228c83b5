/*
 * Fills a plan from the request's analysis and from fixed text. The fields that hold for every
 * request are set first; then the plan leaves in one of three ways: with a recipe's content, as it
 * stands for a simple request, or with the work plan of its task type and references from the
 * context. The work plans are built once, on the first call that needs one, and copied into each
 * plan.
 */
#include "PromptEngineering/LocalPlanBuilder.hpp"

#include "PromptEngineering/QuickRecipes.hpp"
#include "PromptEngineering/WordSimilarity.hpp"

#include <algorithm>

namespace lumeno::PromptOptimizer {

namespace {

struct WorkPlan {
    std::vector<PlanTask> tasks;
    std::vector<std::string> successCriteria;
};

// Each task follows the one before it, so the composer numbers and chains them in list order.
std::vector<PlanTask> chained(const std::vector<std::pair<std::string, std::string>>& steps) {
    // Ids count from t1, and each task but the first names its predecessor: three steps give t1,
    // t2 after t1 and t3 after t2. The predecessor is the back of the list, so its id has to be
    // read before the new task is pushed.
    std::vector<PlanTask> tasks;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        PlanTask task{"t" + std::to_string(i + 1), steps[i].first, steps[i].second, {}};
        if (i > 0) task.dependsOn = {tasks.back().id};
        tasks.push_back(std::move(task));
    }
    return tasks;
}

const WorkPlan& workPlan(TaskType type) {
    static const WorkPlan bugfix{chained({{"Reproduce the problem", "Find or write the smallest failing case."},
                                          {"Locate the cause", "Trace the failing path in the code."},
                                          {"Fix the cause", "Make the smallest change that fixes it."},
                                          {"Add a regression test", ""}}),
                                 {"The reported problem no longer occurs.",
                                  "A test fails before the fix and passes after it.", "Existing tests still pass."}};
    static const WorkPlan refactor{chained({{"Map current usages", "Find every caller of the code being changed."},
                                            {"Restructure", "Change the code without changing behavior."},
                                            {"Update callers", ""}}),
                                   {"Behavior is unchanged; existing tests pass without modification.",
                                    "No caller is left on the old structure."}};
    static const WorkPlan investigation{
        chained({{"Trace the relevant code paths", ""}, {"Summarize findings with file references", ""}}),
        {"Every claim cites a file and line."}};
    static const WorkPlan change{chained({{"Inspect the affected code", "Identify where the change belongs."},
                                          {"Implement the change", "Follow existing patterns."},
                                          {"Cover it with tests", ""}}),
                                 {"The requested behavior works as described.", "Existing tests and the build pass."}};
    switch (type) {
        case TaskType::bugfix: return bugfix;
        case TaskType::refactor: return refactor;
        case TaskType::investigation: return investigation;
        // Task types without a case of their own share the plan for a change, so a type added
        // later lands here until it is given one.
        default: return change;
    }
}

std::vector<CodeReference> contextReferences(const RetrievedContext& context) {
    std::vector<CodeReference> references;
    // Takes components in the order the context lists them, with no ranking here: seven give the
    // first five, two give both, none gives an empty list.
    const std::size_t count = std::min<std::size_t>(5, context.components.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& component = context.components[i];
        references.push_back({component.path, std::nullopt, component.type + " module matching the request",
                              CodeReference::Source::graph});
    }
    return references;
}

}  // namespace

PromptPlan localPlan(const RequestAnalysis& analysis, const RetrievedContext& context, bool quick) {
    PromptPlan plan;
    plan.id = UUID::random();
    plan.originalPrompt = analysis.text;
    plan.mode = PromptMode::auto_;
    plan.intent = analysis.intent;
    plan.taskType = analysis.taskType;
    plan.constraints = analysis.constraints;
    plan.confirmedRequirements = dedupe(analysis.confirmedRequirements);
    plan.iterationLimit = 0;
    plan.provider = "local";
    plan.createdAt = now();
    plan.updatedAt = now();

    // A quick request without a recipe skips the complexity test: at complexity 1 it still gets
    // the generic work plan, whereas the same request not marked quick returns without tasks.
    if (quick) {
        if (auto recipe = QuickRecipes::recipe(analysis)) {
            plan.tasks = std::move(recipe->steps);
            plan.successCriteria = std::move(recipe->criteria);
            plan.verificationInstructions = std::move(recipe->checks);
            plan.suggestedDecisions = std::move(recipe->advice);
            return plan;
        }
    } else if (analysis.complexity <= 1) {
        return plan;
    }

    const auto& work = workPlan(analysis.taskType);
    plan.codeReferences = contextReferences(context);
    // Copied, not moved: the work plan is a static that later calls read again.
    plan.tasks = work.tasks;
    plan.successCriteria = work.successCriteria;
    plan.verificationInstructions = {"Run the existing tests for the affected code.", "Run the build or type checker."};
    return plan;
}

}  // namespace lumeno::PromptOptimizer
