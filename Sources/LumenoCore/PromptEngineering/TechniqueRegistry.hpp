#pragma once

// Chooses the prompting techniques the optimized prompt applies, from the prompt mode and how
// demanding the request is.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptTypes.hpp"

#include <set>
#include <vector>

namespace lumeno {

struct TechniqueRegistry {
    // The chosen techniques in declaration order, each once. Few-shot examples, self-critique,
    // tool use and multi-stage workflows come only from a custom set.
    std::vector<PromptTechnique> select(PromptMode mode, const RequestAnalysis& analysis,
                                        const std::set<PromptTechnique>& custom, bool hasContext) const;
};

}  // namespace lumeno
