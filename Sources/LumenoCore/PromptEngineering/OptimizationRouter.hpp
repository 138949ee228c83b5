#pragma once

// Decides how much model effort a request gets. Cheap requests that local rules already cover stay
// simple; anything with questions, answers, conditions, several rules or length moves up.

#include "PromptEngineering/OptimizationTier.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptTypes.hpp"

namespace lumeno::OptimizationRouter {

// hasLocalCoverage: a quick recipe or playbook guidance covers the request.
OptimizationTier tier(const RequestAnalysis& analysis, PromptMode mode, int pendingGaps, bool hasLocalCoverage,
                      bool hasAnswers, bool hasContext);

}  // namespace lumeno::OptimizationRouter
