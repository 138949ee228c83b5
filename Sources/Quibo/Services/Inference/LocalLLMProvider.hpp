#pragma once

// The planning model of the pipeline: one local generation per call, on the main model, or
// on the fast model for requests of moderate size when it is on disk, and the plan read from
// its answer. The provider keeps no state; the application builds one for each optimization
// from its two model managers, which it owns.

#include "PromptEngineering/LLMProvider.hpp"
#include "Services/Inference/LocalModelManager.hpp"

#include <string>
#include <string_view>

namespace quibo {

class LocalLLMProvider : public lumeno::LLMProvider {
public:
    explicit LocalLLMProvider(LocalModelManager* manager, LocalModelManager* fastManager = nullptr)
        : manager(manager), fastManager(fastManager) {}

    // Always the main model's id, whichever model answered.
    std::string identifier() const override;

    // Blocks until the model has answered. Called off the main thread (the pipeline's run), it
    // hands the generation to the managers' thread and waits; called on the main thread, it
    // runs the event loop while it waits.
    lumeno::ModelPlan plan(const lumeno::OptimizationRequest& request, const lumeno::CancellationToken& cancellation) override;

    // The plan in a model's answer, with the number of bracket repairs it needed; throws
    // `LLMError::invalidResponse` when there is none.
    static lumeno::ModelPlan planFromAnswer(std::string_view answer);

    LocalModelManager* const manager;
    LocalModelManager* fastManager;
};

}  // namespace quibo
