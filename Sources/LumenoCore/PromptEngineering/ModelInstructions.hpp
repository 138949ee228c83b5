#pragma once

// What the planning model is told. The prompt itself is OptimizationRequest::modelPrompt()
// (LLMProvider.hpp); this header holds the worked examples the full instructions show the model.

#include "PromptTypes.hpp"

#include <string>

namespace lumeno::PromptExamples {

struct Example {
    // What the example shows, printed in the instructions' heading for it.
    std::string label;
    std::string request;
    // One line of JSON.
    std::string plan;
};

// The example closest to the request: by task type first, then by constraints, then by how
// complex the request is.
const Example& select(TaskType taskType, bool hasConstraints, int complexity);

}  // namespace lumeno::PromptExamples
