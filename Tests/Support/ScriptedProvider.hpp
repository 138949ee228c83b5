#pragma once

// The one test double the pipeline allows: a planning model that answers from a script, one
// step per call, and remembers what it was asked. Everything behind it (validation, correction,
// the invention guard, conversion, composition) stays real.

#include "PromptEngineering/LLMProvider.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumeno::testing {

class ScriptedProvider : public LLMProvider {
public:
    using Step = std::function<ModelPlan(const OptimizationRequest&, const CancellationToken&)>;

    explicit ScriptedProvider(std::vector<Step> steps, std::string identifier = "scripted-model")
        : steps_(std::move(steps)), identifier_(std::move(identifier)) {}

    static Step returns(ModelPlan plan) {
        return [plan = std::move(plan)](const OptimizationRequest&, const CancellationToken&) { return plan; };
    }
    static Step fails(LLMError error) {
        return [error = std::move(error)](const OptimizationRequest&, const CancellationToken&) -> ModelPlan {
            throw error;
        };
    }
    // The user presses Cancel while this call runs; the model notices.
    static Step cancelledByUser() {
        return [](const OptimizationRequest&, const CancellationToken& cancellation) -> ModelPlan {
            cancellation.cancel();
            throw LLMError::cancelled();
        };
    }

    std::string identifier() const override { return identifier_; }

    ModelPlan plan(const OptimizationRequest& request, const CancellationToken& cancellation) override {
        requests.push_back(request);
        if (next_ >= steps_.size()) throw std::logic_error("the script has no answer for call " + std::to_string(next_ + 1));
        return steps_[next_++](request, cancellation);
    }

    // Every request received, in order.
    std::vector<OptimizationRequest> requests;

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::string identifier_;
};

}  // namespace lumeno::testing
