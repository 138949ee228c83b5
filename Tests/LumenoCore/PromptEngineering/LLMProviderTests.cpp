#include "PromptEngineering/LLMProvider.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace lumeno;

namespace {

TEST(LLMError, DescriptionsAreTheFixedTextFollowedByThePayload) {
    struct Case {
        LLMError error;
        const char* description;
    };
    const Case cases[] = {
        {LLMError::unavailable(""), "The local model could not run: "},
        {LLMError::unavailable("out of memory"), "The local model could not run: out of memory"},
        {LLMError::invalidResponse("No recoverable JSON object was returned."),
         "The local model returned an invalid prompt plan: No recoverable JSON object was returned."},
        {LLMError::modelNotInstalled(), "Download the local Qwen model in Settings before optimizing."},
        {LLMError::cancelled(), "Optimization was cancelled."},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.description);
}

TEST(LLMError, EqualOnlyWhenCaseAndPayloadMatch) {
    EXPECT_EQ(LLMError::unavailable("x"), LLMError::unavailable("x"));
    EXPECT_NE(LLMError::unavailable("x"), LLMError::unavailable("y"));
    EXPECT_NE(LLMError::unavailable("x"), LLMError::invalidResponse("x"));
    EXPECT_EQ(LLMError::cancelled(), LLMError::cancelled());
    EXPECT_NE(LLMError::cancelled(), LLMError::modelNotInstalled());
}

TEST(OptimizationRequest, CorrectiveInstructionTakesPartInEquality) {
    OptimizationRequest first;
    first.tier = OptimizationTier::complex;
    OptimizationRequest retry = first;
    retry.correctiveInstruction = "";
    EXPECT_NE(first, retry);
    retry.correctiveInstruction.reset();
    EXPECT_EQ(first, retry);
}

TEST(CancellationToken, EveryCopySeesACancelFromAnyThread) {
    CancellationToken token;
    const CancellationToken held = token;
    EXPECT_FALSE(held.isCancelled());
    std::thread([copy = token] { copy.cancel(); }).join();
    EXPECT_TRUE(held.isCancelled());
    EXPECT_FALSE(CancellationToken().isCancelled());
}

}  // namespace
