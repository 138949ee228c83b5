#pragma once

// The last rule-based pass over a run's final plan, whoever wrote it: every rule the request
// states stands among the constraints with a checkable success criterion, named test cases
// become the verification steps, a code change starts by locating the code, a request that
// both keeps and restructures one thing asks which wins, the checklist lines the agent can
// settle join the suggestions, and, on request, the terms the request uses travel with short
// definitions. Pure apart from changing the plan in place; never failing.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptPlan.hpp"

namespace lumeno::SemanticValidator {

void complete(PromptPlan& plan, const RequestAnalysis& analysis, bool definitions);

}  // namespace lumeno::SemanticValidator
