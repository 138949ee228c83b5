/*
 * Checks that prompt answers and requirement gaps survive a round trip through JSON, and that
 * decoding rejects incomplete or wrongly typed input.
 */
#include "PromptEngineering/RequirementGap.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

TEST(RequirementGapCoding, RoundTripsWithFieldNamesAsKeys) {
    const PromptAnswer answer{"bug.reproduction", "What steps reproduce the bug?", "Click Save twice"};
    const Json answerJson = toJson(answer);
    EXPECT_EQ(answerJson, Json::parse(R"({"id":"bug.reproduction","question":"What steps reproduce the bug?",
                                          "answer":"Click Save twice"})"));
    EXPECT_EQ(promptAnswerFromJson(answerJson), answer);

    const RequirementGap gap{"perf.metric", TaskType::performance, "Which metric matters?"};
    // The task type is written as its raw text, which ties the JSON to those spellings.
    EXPECT_EQ(toJson(gap)["taskType"], "performance");
    EXPECT_EQ(requirementGapFromJson(toJson(gap)), gap);
}

TEST(RequirementGapCoding, EveryKeyIsRequiredAndTaskTypesMatchExactly) {
    const char* gaps[] = {
        R"({"id":"a","taskType":"bugfix"})",
        R"({"id":"a","taskType":"Bugfix","question":"q"})",
        R"({"id":"a","taskType":"bugfix","question":3})",
        R"(["a"])",
    };
    // Each text is well-formed JSON, so the failure comes from decoding: a missing question, a
    // task type in the wrong case, a number as the question, and an array in place of an object.
    for (const char* text : gaps) {
        SCOPED_TRACE(text);
        EXPECT_THROW(requirementGapFromJson(Json::parse(text)), DecodingError);
    }
    EXPECT_THROW(promptAnswerFromJson(Json::parse(R"({"id":"a","question":"q"})")), DecodingError);
    // Unknown keys such as "x" are ignored.
    EXPECT_EQ(requirementGapFromJson(Json::parse(R"({"id":"a","taskType":"ui","question":"q","x":1})")),
              (RequirementGap{"a", TaskType::ui, "q"}));
}

}  // namespace
