#pragma once

// Ready-made three-step plans for the commonest small requests (a rename, a removal, a small
// visual tweak), so that they can be answered without the model.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptPlan.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumeno::QuickRecipes {

struct Recipe {
    // Always "t1", "t2", "t3", each depending on the one before.
    std::vector<PlanTask> steps;
    std::vector<std::string> criteria;
    std::vector<std::string> checks;
    std::vector<std::string> advice;

    bool operator==(const Recipe&) const = default;
};

std::optional<Recipe> recipe(const RequestAnalysis& analysis);

}  // namespace lumeno::QuickRecipes
