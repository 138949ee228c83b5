#pragma once

// The plan Quibo gives without the planning model: for requests a fixed recipe covers, when no
// model is configured, and when the model's answer had to be dropped. It never invents
// requirements: it carries the request's own constraints and confirmed requirements, up to five
// references from the retrieved context, and a short fixed work plan for the task type.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptPlan.hpp"
#include "Workspace/RetrievedContext.hpp"

namespace lumeno::PromptOptimizer {

// A plan skeleton (provider "local", mode auto, no techniques, empty prompt and cache key) that
// the run completes: the quick recipe's plan when `quick` is set and a recipe exists; else, for a
// request that is not quick and of complexity 1 or less, the request's own lines only; else the
// generic plan for the task type. Reads the clock and makes a fresh id; never fails.
PromptPlan localPlan(const RequestAnalysis& analysis, const RetrievedContext& context, bool quick);

}  // namespace lumeno::PromptOptimizer
