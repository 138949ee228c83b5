// A whole optimization through the real on-device provider, on the small random-weight model:
// its answers are noise, so the run must end on the local fallback with a valid plan and a
// trace that tells what happened.

#include "PromptEngineering/PromptOptimizer.hpp"
#include "LoginPlanSample.hpp"
#include "ModelManagerTesting.hpp"
#include "Services/Inference/LocalLLMProvider.hpp"
#include "TemporaryFolder.hpp"
#include "Text/Text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quibo;
using namespace quibo::testing;
using namespace lumeno;
using lumeno::testing::loginRequest;

TEST(PromptOptimizerLocalModel, NoiseFromTheModelEndsOnTheLocalBuilderWithATracedFallback) {
    TemporaryFolder support, resources;
    ::setenv("LUMENO_SUPPORT_DIR", support.path().c_str(), 1);
    LocalModelManager manager(LocalModelManager::mainModelID, resources.path());
    placeModel(support.path() / "Models/models" / LocalModelManager::mainModelID, TestModelAnswer::noise,
               *LocalModelManager::modelFileName(LocalModelManager::mainModelID));

    const PromptOptimizer optimizer(std::make_shared<LocalLLMProvider>(&manager));
    PromptOptimizer::Input input;
    input.text = loginRequest;

    // The pipeline runs off the main thread, whose event loop drives the model manager.
    std::optional<PromptPlan> plan;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread run([&] {
        try {
            plan = optimizer.optimize(input);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    run.join();
    ::unsetenv("LUMENO_SUPPORT_DIR");
    if (error) std::rethrow_exception(error);
    ASSERT_TRUE(plan);

    const PipelineTrace& trace = *plan->trace;
    EXPECT_EQ(trace.modelCalls, 2);
    EXPECT_EQ(trace.retries, 1);
    ASSERT_TRUE(trace.fallbackReason);
    EXPECT_TRUE(text::startsWith(*trace.fallbackReason, "unusable output after retry: ") ||
                text::startsWith(*trace.fallbackReason, "invalid plan after retry: "))
        << *trace.fallbackReason;
    const auto has = [&](const char* stage, const char* outcome) {
        return std::any_of(trace.events.begin(), trace.events.end(),
                           [&](const PipelineTrace::Event& e) { return e.stage == stage && e.outcome == outcome; });
    };
    EXPECT_TRUE(has("retry", "same-prompt"));
    EXPECT_TRUE(has("fallback", "local-builder"));
    EXPECT_FALSE(has("model", "accepted"));
    EXPECT_EQ(trace.events.back().stage, "composition");

    EXPECT_EQ(plan->provider, "local");
    EXPECT_FALSE(plan->tasks.empty());
    EXPECT_FALSE(plan->optimizedPrompt.empty());
    EXPECT_EQ(plan->notices.size(), 1u);
    EXPECT_EQ(plan->cacheKey, optimizer.cacheKey(input));
    EXPECT_EQ(decodePlan(encodePlan(*plan)), *plan);
}
