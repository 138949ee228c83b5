#include "PromptTypes.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

TEST(PromptTypesTests, RawValuesMatchExactly) {
    EXPECT_EQ(fromRawValue<PromptMode>("Auto"), PromptMode::auto_);
    EXPECT_FALSE(fromRawValue<PromptMode>("auto"));
    EXPECT_EQ(fromRawValue<TaskType>("bugfix"), TaskType::bugfix);
    EXPECT_FALSE(fromRawValue<TaskType>("Bugfix"));
    EXPECT_FALSE(fromRawValue<TaskType>("bug fix"));
    EXPECT_EQ(fromRawValue<PromptTechnique>("Verification-driven"), PromptTechnique::verification);
    EXPECT_FALSE(fromRawValue<PromptTechnique>("Verification driven"));
    EXPECT_EQ(rawValue(PromptMode::custom), "Custom");
}

TEST(PromptTypesTests, TechniqueCatalogueOrderAndAdvancedSplit) {
    const auto& all = allCases<PromptTechnique>();
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(all.front(), PromptTechnique::zeroShot);
    EXPECT_EQ(all.back(), PromptTechnique::acceptanceCriteria);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), isAdvanced), 10);
    EXPECT_FALSE(isAdvanced(PromptTechnique::fewShot));
    EXPECT_TRUE(isAdvanced(PromptTechnique::decomposition));
    EXPECT_EQ(summary(PromptTechnique::boundedIteration), "Implement, test, fix \u2014 up to a fixed number of attempts.");
    EXPECT_EQ(summary(PromptTechnique::role), "Frames the agent's role for this codebase.");
    EXPECT_EQ(displayTitle(PromptTechnique::acceptanceCriteria), "Define when the work is done");
    EXPECT_EQ(userDescription(PromptTechnique::toolUse),
              "Give tool-using assistants a clear search, edit, and check process.");
    EXPECT_EQ(allCases<TaskType>().size(), 10u);
}
