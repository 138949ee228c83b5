#pragma once

// The model road of one optimization run: ask the planning model, check and correct what comes
// back, retry once when that is worth it, and either accept the model's plan or drop it for the
// local builder. At most two provider calls a run. Every call and decision leaves a trace event,
// and every dropped answer a fallback reason and a notice. Used by PromptOptimizer::optimize only.

#include "PromptEngineering/CancellationToken.hpp"
#include "PromptEngineering/InventionGuard.hpp"
#include "PromptEngineering/LLMProvider.hpp"
#include "PromptEngineering/PlanCorrection.hpp"
#include "PromptPlan.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumeno {

// One run's model road. It shares the run's trace and notices, which it appends to.
class ModelAttempts {
public:
    // The result of one provider call that passed every check.
    struct Attempt {
        InventionGuard::Result result;
        // Paths of the model's code references that validation dropped, in its order.
        std::vector<std::string> droppedReferences;
        std::vector<SemanticValidator::Correction> corrections;
        // The corrected plan's objective before the guard ran: the guard demoting it means the plan
        // lost its point.
        std::string objectiveBeforeGuard;
    };

    ModelAttempts(LLMProvider& provider, const CancellationToken& cancellation, const RequestAnalysis& analysis,
                  const RetrievedContext& context, std::set<std::int64_t> allowedNumbers, bool needsModel,
                  PipelineTrace& trace, std::vector<std::string>& notices);

    // The accepted model plan (guarded), or nothing when the model's work was dropped and the
    // run must build the plan locally. Throws the LLMError no fallback absorbs: cancellation, an
    // unavailable model, a missing model that the request needs.
    std::optional<ModelPlan> run(const OptimizationRequest& request);

    // One provider call with all checks. Throws what the provider throws and the plan's
    // ModelPlan::ValidationError; catches nothing.
    Attempt attempt(const OptimizationRequest& request);
    // Records a dropped model answer.
    void fallback(const std::string& reason, const std::string& notice);

private:
    std::optional<ModelPlan> accept(const Attempt& attempt, OptimizationTier tier);
    // The outcome of the same-prompt retry's failure, or of the first call's when not retried.
    std::optional<ModelPlan> failed(std::exception_ptr error);

    LLMProvider& provider_;
    const CancellationToken& cancellation_;
    const RequestAnalysis& analysis_;
    const RetrievedContext& context_;
    std::set<std::int64_t> allowedNumbers_;
    bool needsModel_;
    PipelineTrace& trace_;
    std::vector<std::string>& notices_;
};

}  // namespace lumeno
