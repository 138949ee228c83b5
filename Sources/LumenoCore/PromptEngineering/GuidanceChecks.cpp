// Whether a request calls for evidence-first guidance, and what a plan lacks for it.

#include "PromptEngineering/PromptQuality.hpp"

#include "PromptEngineering/QuickRecipes.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <set>

namespace lumeno::PromptQuality {

bool needsGuidance(const RequestAnalysis& analysis) {
    if (QuickRecipes::recipe(analysis).has_value()) return false;
    if (analysis.taskType == TaskType::performance || analysis.taskType == TaskType::refactor ||
        analysis.taskType == TaskType::investigation)
        return true;
    if (analysis.complexity > 1) return true;
    return text::matches(analysis.text, "(?i)\\b(buggy|bug|slow|weird|breaking|secure|better|refactor|clean up|forever)\\b");
}

std::vector<std::string> issues(const PromptPlan& plan, const RequestAnalysis& analysis) {
    const bool vagueCriterion = std::any_of(plan.successCriteria.begin(), plan.successCriteria.end(),
                                            [](const std::string& c) { return genericCriterion(c); });
    if (!needsGuidance(analysis) && !vagueCriterion) return {};

    std::vector<std::string> labels;
    if (plan.tasks.size() < 2 || !hasInvestigation(plan)) labels.emplace_back("missing execution strategy");
    if (plan.verificationInstructions.empty()) labels.emplace_back("missing verification");
    if (plan.successCriteria.empty() || vagueCriterion) labels.emplace_back("weak acceptance criteria");
    std::set<std::string> distinct;
    for (const std::string& requirement : plan.confirmedRequirements) distinct.insert(text::lower(requirement));
    if (distinct.size() < plan.confirmedRequirements.size()) labels.emplace_back("duplicate requirements");
    return labels;
}

}  // namespace lumeno::PromptQuality
