#include "PromptEngineering/PromptQuality.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

PlanTask task(std::string id, std::string title) { return {std::move(id), std::move(title), "", {}}; }

RequestAnalysis analysisOf(std::string text, TaskType type = TaskType::other, int complexity = 0) {
    RequestAnalysis analysis;
    analysis.text = std::move(text);
    analysis.taskType = type;
    analysis.complexity = complexity;
    return analysis;
}

}  // namespace

TEST(GuidanceChecksTests, NeedsGuidance) {
    struct Case { const char* name; RequestAnalysis analysis; bool needs; };
    const Case cases[] = {
        {"performance type", analysisOf("speed up export", TaskType::performance), true},
        {"refactor type", analysisOf("tidy the loader", TaskType::refactor), true},
        {"complexity 2", analysisOf("add a settings page", TaskType::feature, 2), true},
        {"word in text", analysisOf("the search is slow", TaskType::feature, 1), true},
        {"broken is not a listed word", analysisOf("the login button is broken", TaskType::bugfix, 1), false},
        {"quick recipe, though slow and complex", analysisOf("the slow export button needs a tooltip", TaskType::performance, 5),
         false},
        {"plain feature", analysisOf("add a dark mode toggle", TaskType::feature, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptQuality::needsGuidance(c.analysis), c.needs);
    }
}

TEST(GuidanceChecksTests, IssueLabels) {
    const RequestAnalysis needs = analysisOf("the search is slow", TaskType::performance);
    const RequestAnalysis plain = analysisOf("add a dark mode toggle", TaskType::feature, 1);

    PromptPlan single;
    single.tasks = {task("1", "Investigate the crash")};
    single.successCriteria = {"Search returns in under 200 ms"};
    single.verificationInstructions = {"Run the tests"};
    // One investigation step is still fewer than two tasks.
    EXPECT_EQ(PromptQuality::issues(single, needs), (std::vector<std::string>{"missing execution strategy"}));

    PromptPlan weak;
    weak.tasks = {task("1", "Inspect the search"), task("2", "Fix the search")};
    weak.successCriteria = {"Everything works as intended"};
    weak.confirmedRequirements = {"Keep the API", "keep the api"};
    // A vague criterion alone is reason to judge the plan, without guidance.
    EXPECT_EQ(PromptQuality::issues(weak, plain),
              (std::vector<std::string>{"missing verification", "weak acceptance criteria", "duplicate requirements"}));

    PromptPlan concrete;
    concrete.successCriteria = {"Loads in under 200 ms"};
    EXPECT_TRUE(PromptQuality::issues(concrete, plain).empty());
    EXPECT_TRUE(PromptQuality::issues(PromptPlan{}, plain).empty());
    EXPECT_EQ(PromptQuality::issues(PromptPlan{}, needs),
              (std::vector<std::string>{"missing execution strategy", "missing verification", "weak acceptance criteria"}));
}
