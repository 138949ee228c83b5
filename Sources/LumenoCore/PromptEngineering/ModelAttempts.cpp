/*
 * Gets a plan from the provider, checks it and decides whether to ask again. A run makes one
 * attempt, which passes the answer through validation, correction and the invention guard, and at
 * most one more: the same request after an unusable answer, or a corrective one after a plan that
 * lost its substance. The retry count in the trace is what keeps these two from both happening.
 * The outcome is a checked plan, an empty result with a notice that explains it, or an exception
 * for the caller.
 */
#include "PromptEngineering/ModelAttempts.hpp"

#include "Json/RawEnum.hpp"
#include "Text/Text.hpp"

#include <algorithm>

namespace lumeno {

namespace {

// Gives the same form at every stage, such as "tasks=4, verification=2", so that the trace shows
// which stage dropped tasks or steps.
std::string countPair(std::size_t tasks, std::size_t verification) {
    return "tasks=" + std::to_string(tasks) + ", verification=" + std::to_string(verification);
}

std::string countPair(const ModelPlan& plan) { return countPair(plan.tasks.size(), plan.verificationSteps.size()); }

std::string firstJoined(const std::vector<std::string>& items, std::size_t count, const char* separator) {
    return text::join(std::vector<std::string>(items.begin(), items.begin() + std::min(count, items.size())), separator);
}

// The order of the lists matters where the result is cut by firstJoined: entries of the later
// lists are the first to be left out.
std::vector<std::string> concatenated(std::initializer_list<const std::vector<std::string>*> lists) {
    std::vector<std::string> out;
    for (const auto* list : lists) out.insert(out.end(), list->begin(), list->end());
    return out;
}

// An objective does not count: a plan with nothing else but an objective is treated as empty and
// falls back.
bool usable(const ModelPlan& plan) {
    return !plan.tasks.empty() || !plan.suggestedDecisions.empty() || !plan.confirmedRequirements.empty() ||
           !plan.constraints.empty() || !plan.successCriteria.empty() || !plan.verificationSteps.empty();
}

}  // namespace

ModelAttempts::ModelAttempts(LLMProvider& provider, const CancellationToken& cancellation,
                             const RequestAnalysis& analysis, const RetrievedContext& context,
                             std::set<std::int64_t> allowedNumbers, bool needsModel, PipelineTrace& trace,
                             std::vector<std::string>& notices)
    : provider_(provider),
      cancellation_(cancellation),
      analysis_(analysis),
      context_(context),
      allowedNumbers_(std::move(allowedNumbers)),
      needsModel_(needsModel),
      trace_(trace),
      notices_(notices) {}

ModelAttempts::Attempt ModelAttempts::attempt(const OptimizationRequest& request) {
    // A cancelled run makes no further call, even when the cancelled generation's partial answer
    // came back as an ordinary (unusable) answer that would otherwise be retried.
    if (cancellation_.isCancelled()) throw LLMError::cancelled();

    // Counted before the call, so a call that throws is counted too.
    ++trace_.modelCalls;
    const ModelPlan received = provider_.plan(request, cancellation_);
    if (received.recoveryEdits > 0) {
        trace_.jsonRecoveryEdits += received.recoveryEdits;
        trace_.add("json", "recovered", std::to_string(received.recoveryEdits) + " bracket edit(s)");
    }
    trace_.add("parsed", "counts", countPair(received));

    // Each stage works on the plan the one before it returned, so the guard judges corrected text.
    // A ValidationError thrown here is handled in run, which retries once.
    ModelPlan::Validated validated = received.validated(context_.knownPaths());
    trace_.add("schema", "counts", countPair(validated.plan));

    SemanticValidator::CorrectionReport report =
        SemanticValidator::correctWithReport(validated.plan, analysis_, context_);
    trace_.corrections += static_cast<std::int64_t>(report.corrections.size());
    for (const auto& correction : report.corrections)
        trace_.add("semantic", rawValue(correction.action),
                   correction.list + ": " + correction.clause + " (" + correction.reason + ")");
    trace_.add("semantic", "counts", countPair(report.plan));

    InventionGuard::Result result = InventionGuard::apply(report.plan, analysis_, context_, allowedNumbers_);
    trace_.add("guarded", "counts", countPair(result.plan));
    if (!result.demoted.empty() || !result.unverified.empty())
        trace_.add("invention-guard", "repaired",
                   firstJoined(concatenated({&result.unverified, &result.demoted}), 4, "; "));

    // Taken from the plan before the guard, because run looks for this text among the demoted
    // items to tell whether the objective itself was lost.
    std::string objectiveBeforeGuard = report.plan.objective;
    return {std::move(result), std::move(validated.droppedReferences), std::move(report.corrections),
            std::move(objectiveBeforeGuard)};
}

// Only records the fallback: the reason goes to the trace, the notice to the list of notices. The
// caller still has to return an empty result itself.
void ModelAttempts::fallback(const std::string& reason, const std::string& notice) {
    trace_.fallbackReason = reason;
    trace_.add("fallback", "local-builder", reason);
    notices_.push_back(notice);
}

std::optional<ModelPlan> ModelAttempts::run(const OptimizationRequest& request) {
    std::optional<Attempt> chosen;
    try {
        chosen = attempt(request);
    } catch (const LLMError& error) {
        // Only an invalid response is worth the same prompt again. Other kinds, such as
        // cancellation or a missing model, go straight to failed, which turns them into a result
        // or throws them on.
        if (error.kind() != LLMError::Kind::invalidResponse) return failed(std::current_exception());
        ++trace_.retries;
        trace_.add("model", "unusable-output", error.message());
        trace_.add("retry", "same-prompt", "unusable output");
    } catch (const ModelPlan::ValidationError& error) {
        ++trace_.retries;
        trace_.add("model", "invalid-plan", error.what());
        trace_.add("retry", "same-prompt", "invalid plan");
    }
    if (!chosen) {
        try {
            chosen = attempt(request);
        } catch (...) {
            return failed(std::current_exception());
        }
    }

    if (auto notice = SemanticValidator::notice(chosen->corrections)) notices_.push_back(*notice);

    // A complex plan that the guard hollowed out is worth one corrective call, unless the one
    // retry a run allows was already spent on the same prompt.
    const InventionGuard::Result& result = chosen->result;
    const bool objectiveDemoted =
        std::find(result.demoted.begin(), result.demoted.end(), chosen->objectiveBeforeGuard) != result.demoted.end();
    // Something must have been demoted or left unverified, since the corrective prompt has to name
    // it: a complex plan that came without tasks and with nothing flagged gets no second call.
    if (request.tier == OptimizationTier::complex && (result.plan.tasks.empty() || objectiveDemoted) &&
        (!result.demoted.empty() || !result.unverified.empty()) && trace_.retries == 0) {
        // Unverified items come first and dropped references last: with 5 unverified, 4 demoted
        // and 6 dropped, the twelve are 5, 4 and the first 3 references. The text is built now
        // because result refers into chosen, which a corrective answer may replace.
        const std::string items =
            firstJoined(concatenated({&result.unverified, &result.demoted, &chosen->droppedReferences}), 12, "; ");
        OptimizationRequest corrective = request;
        corrective.correctiveInstruction =
            "The previous draft introduced unsupported specifics: " + items +
            ". Regenerate the JSON plan using only details found in the user request, user answers, or retrieved "
            "workspace context. Remove unsupported details from actionable fields; do not guess.";
        ++trace_.retries;
        trace_.add("retry", "corrective", "plan lost its substance: " + text::prefix(items, 160));
        try {
            Attempt retried = attempt(corrective);
            // A corrective answer without tasks is discarded, and the first plan, already checked,
            // stays the chosen one.
            if (!retried.result.plan.tasks.empty()) chosen = std::move(retried);
        } catch (const LLMError& error) {
            // Cancellation has to end the run; any other LLMError is only traced, because the
            // first plan is still at hand.
            if (error.kind() == LLMError::Kind::cancelled) throw;
            trace_.add("retry", "failed", error.what());
        } catch (const std::exception& error) {
            trace_.add("retry", "failed", error.what());
        }
    }
    return accept(*chosen, request.tier);
}

// Notices about the guard and the dropped references are added only once the plan is known to be
// usable, so a fallback does not also report repairs to a plan nobody gets.
std::optional<ModelPlan> ModelAttempts::accept(const Attempt& chosen, OptimizationTier tier) {
    if (!usable(chosen.result.plan)) {
        fallback("model plan had no usable content after checks",
                 "The local model's plan had no usable content after checks; used the deterministic prompt builder.");
        return std::nullopt;
    }
    for (std::string& notice : chosen.result.notices()) notices_.push_back(std::move(notice));
    if (!chosen.droppedReferences.empty())
        notices_.push_back("Removed unverified file references: " + firstJoined(chosen.droppedReferences, 3, ", ") +
                           ".");
    trace_.add("model", "accepted",
               "tier " + rawValue(tier) + ", " + std::to_string(trace_.modelCalls) + " call(s)");
    return chosen.result.plan;
}

// Rethrows the stored exception to sort it by type. Invalid plans and invalid responses get here
// only from the second attempt, since run answers the first with a retry. Whatever is not turned
// into an empty result, such as cancellation, leaves again as the original exception.
std::optional<ModelPlan> ModelAttempts::failed(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ModelPlan::ValidationError& invalid) {
        const std::string description = invalid.what();
        fallback("invalid plan after retry: " + description,
                 "The local model returned an invalid plan (" + description +
                     "); used the deterministic local prompt builder instead.");
        return std::nullopt;
    } catch (const LLMError& llm) {
        if (llm.kind() == LLMError::Kind::invalidResponse) {
            fallback("unusable output after retry: " + text::prefix(llm.message(), 120),
                     "The local model returned malformed output twice; used the deterministic local prompt builder "
                     "instead.");
            return std::nullopt;
        }
        // A simple request can do without the model, so this is recorded as a local cleanup and
        // not as a fallback: fallbackReason stays untouched. When the model is needed, the error
        // goes on to the caller.
        if (llm.kind() == LLMError::Kind::modelNotInstalled && !needsModel_) {
            trace_.add("model", "not-installed", "simple request cleaned up locally");
            notices_.push_back(
                "The local model is not installed, so this simple request was only cleaned up. Download it in "
                "Settings for a fuller rewrite.");
            return std::nullopt;
        }
        throw;
    }
}

}  // namespace lumeno
