#pragma once

// What a request leaves open that its kind of task needs: a bug report without reproduction
// steps, a performance request without a metric. Each task type has a short, fixed checklist;
// keyword detectors look for each item in the request and in the workspace notes that bear on
// it. An open item becomes a clarification question for the user, or, when the coding agent can
// find the answer in the repository itself, an instruction line for the agent. Word rules: pure,
// and never failing.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptEngineering/RequirementGap.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumeno::RequirementChecklist {

// At most three questions only the user can answer, in checklist order.
std::vector<RequirementGap> gaps(const RequestAnalysis& analysis,
                                 const std::optional<RetrievedContext>& context = std::nullopt);
// The instruction lines of the open items the agent can settle by looking at the repository.
std::vector<std::string> discoverable(const RequestAnalysis& analysis,
                                      const std::optional<RetrievedContext>& context = std::nullopt);

}  // namespace lumeno::RequirementChecklist
