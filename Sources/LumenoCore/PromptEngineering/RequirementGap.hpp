#pragma once

// A clarification question of the requirement checklist and the user's answer to it. The answer
// carries the question's id, which the plan cache key and the model instructions use.

#include "Json/JsonCoding.hpp"
#include "PromptTypes.hpp"

#include <string>

namespace lumeno {

struct RequirementGap {
    std::string id;
    TaskType taskType = TaskType::other;
    std::string question;

    bool operator==(const RequirementGap&) const = default;
};

struct PromptAnswer {
    std::string id;
    std::string question;
    std::string answer;

    bool operator==(const PromptAnswer&) const = default;
};

Json toJson(const RequirementGap& gap);
Json toJson(const PromptAnswer& answer);
// Every key is required; a missing key, a wrong type or an unknown task type is a DecodingError.
RequirementGap requirementGapFromJson(const Json& json);
PromptAnswer promptAnswerFromJson(const Json& json);

}  // namespace lumeno
