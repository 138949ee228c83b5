#pragma once

// A clarification question of the requirement checklist and the user's answer to it. The answer
// carries the question's id, which the plan cache key and the model instructions use.

#include "Json/JsonCoding.hpp"
#include "PromptTypes.hpp"

#include <functional>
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

// Hashing over every field, as equality is, so questions and answers can key sets and maps.
template <>
struct std::hash<lumeno::RequirementGap> {
    std::size_t operator()(const lumeno::RequirementGap& gap) const {
        std::hash<std::string> text;
        return text(gap.id) ^ (std::hash<int>{}(static_cast<int>(gap.taskType)) << 1) ^ (text(gap.question) << 2);
    }
};

template <>
struct std::hash<lumeno::PromptAnswer> {
    std::size_t operator()(const lumeno::PromptAnswer& answer) const {
        std::hash<std::string> text;
        return text(answer.id) ^ (text(answer.question) << 1) ^ (text(answer.answer) << 2);
    }
};
