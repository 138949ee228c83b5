/*
 * Converts checklist questions and their answers to and from JSON; the keys written by toJson must
 * stay the same as those the readers require.
 */
#include "PromptEngineering/RequirementGap.hpp"

namespace lumeno {

Json toJson(const RequirementGap& gap) {
    return Json{{"id", gap.id}, {"taskType", rawValue(gap.taskType)}, {"question", gap.question}};
}

Json toJson(const PromptAnswer& answer) {
    return Json{{"id", answer.id}, {"question", answer.question}, {"answer", answer.answer}};
}

RequirementGap requirementGapFromJson(const Json& json) {
    json::expectObject(json, "RequirementGap");
    // Braced initializers run left to right, so of several bad keys the first in this order is
    // reported.
    return {json::requireString(json, "id"), json::requireRawEnum<TaskType>(json, "taskType"),
            json::requireString(json, "question")};
}

PromptAnswer promptAnswerFromJson(const Json& json) {
    json::expectObject(json, "PromptAnswer");
    return {json::requireString(json, "id"), json::requireString(json, "question"),
            json::requireString(json, "answer")};
}

}  // namespace lumeno
