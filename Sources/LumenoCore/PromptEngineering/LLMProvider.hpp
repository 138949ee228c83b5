#pragma once

// The whole boundary between the optimization pipeline and a planning model: what one model
// call is told (OptimizationRequest), the interface a model sits behind (LLMProvider) and the
// ways a call can fail (LLMError).

#include "PromptEngineering/CancellationToken.hpp"
#include "PromptEngineering/ModelPlan.hpp"
#include "PromptEngineering/OptimizationTier.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptEngineering/RequirementGap.hpp"
#include "PromptTypes.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumeno {

// Everything the model is told for one call. Built anew for every attempt, the corrective
// retry included.
struct OptimizationRequest {
    RequestAnalysis analysis;
    PromptMode mode = PromptMode::auto_;
    std::vector<PromptTechnique> techniques;
    // Empty without a workspace; its knownPaths are what the model's references are checked against.
    RetrievedContext context;
    // 0, or the input's limit clamped to 1…10 when bounded iteration is selected.
    int iterationLimit = 0;
    std::vector<PromptAnswer> userAnswers;
    std::vector<std::string> unansweredQuestions;
    // Present only for a revision (possibly empty).
    std::optional<std::string> previousOptimizedPrompt;
    std::vector<std::string> previousConfirmedRequirements;
    // Present only on the corrective retry (possibly empty).
    std::optional<std::string> correctiveInstruction;
    OptimizationTier tier = OptimizationTier::simple;

    // The complete text sent to the model: the instructions for the tier, the requested JSON
    // shape, the tagged data blocks and the closing "/no_think" marker.
    std::string modelPrompt() const;

    bool operator==(const OptimizationRequest&) const = default;
};

// A failed model call; what() is the sentence the user sees.
class LLMError : public std::runtime_error {
public:
    enum class Kind { unavailable, invalidResponse, modelNotInstalled, cancelled };

    // The model failed to load or to generate.
    static LLMError unavailable(const std::string& message);
    // The model answered, but the answer holds no usable plan. The pipeline retries this once.
    static LLMError invalidResponse(const std::string& message);
    static LLMError modelNotInstalled();
    static LLMError cancelled();

    Kind kind() const { return kind_; }
    // The message of unavailable and invalidResponse; empty for the others.
    const std::string& message() const { return message_; }

    bool operator==(const LLMError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    LLMError(Kind kind, std::string message, const std::string& description);
    Kind kind_;
    std::string message_;
};

// A planning model. plan() makes exactly one model call and no retries (the pipeline's retry
// policy is the only one); it blocks while the model runs and returns the decoded, unvalidated
// plan with recoveryEdits set, or throws LLMError. A cancellation it notices ends the call with
// LLMError::cancelled(). Implementations must allow plan() to be called again after a failure.
class LLMProvider {
public:
    virtual ~LLMProvider() = default;

    // The name of the model behind the provider, stored as a model-made plan's provider.
    virtual std::string identifier() const = 0;
    virtual ModelPlan plan(const OptimizationRequest& request, const CancellationToken& cancellation) = 0;
};

}  // namespace lumeno
