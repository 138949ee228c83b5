#pragma once

// Turns a finished plan into the prompt text the user copies. Its dependency-order routine also
// serves the model-plan validation as its cycle test.

#include "PromptPlan.hpp"

#include <optional>
#include <vector>

namespace lumeno::PromptComposer {

// The tasks in dependency order: repeatedly the first unplaced task (in list order) whose every
// dependency is already placed. Nothing when no such order exists (a cycle, a self-dependency
// or a dependency on an id outside the list); an empty list gives an empty order.
std::optional<std::vector<PlanTask>> topologicalOrder(const std::vector<PlanTask>& tasks);

}  // namespace lumeno::PromptComposer
