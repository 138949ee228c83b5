// One optimization from input to finished plan: read the request, draw its context, route it,
// let the model road ask the planning model when that is worth it, build the plan from the
// model's answer or locally, complete, repair and compose it, and make sure the request's key
// terms survived. Everything but the provider calls is local and deterministic.

#include "PromptEngineering/PromptOptimizer.hpp"

#include "Json/RawEnum.hpp"
#include "PromptEngineering/ModelAttempts.hpp"
#include "PromptEngineering/OptimizationRouter.hpp"
#include "PromptEngineering/PlanCompletion.hpp"
#include "PromptEngineering/Playbook.hpp"
#include "PromptEngineering/PromptComposer.hpp"
#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/QuickRecipes.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/RequirementChecklist.hpp"
#include "Text/Text.hpp"

#include <algorithm>

namespace lumeno {

namespace {

using Techniques = std::vector<PromptTechnique>;

const std::set<PromptTechnique>& zeroShotSet() {
    static const std::set<PromptTechnique> set{PromptTechnique::zeroShot, PromptTechnique::contextInjection,
                                               PromptTechnique::constraints};
    return set;
}

bool contains(const Techniques& techniques, PromptTechnique technique) {
    return std::find(techniques.begin(), techniques.end(), technique) != techniques.end();
}

bool withinZeroShot(const Techniques& selection) {
    return std::all_of(selection.begin(), selection.end(),
                       [](PromptTechnique t) { return zeroShotSet().count(t) > 0; });
}

// The set in declaration order, with output formatting when guidance shapes the answer and
// context injection when there is context to inject.
Techniques filtered(const std::set<PromptTechnique>& set, bool hasGuidance, bool hasContext) {
    Techniques out;
    for (PromptTechnique technique : allCases<PromptTechnique>())
        if (set.count(technique) || (hasGuidance && technique == PromptTechnique::outputFormat) ||
            (hasContext && technique == PromptTechnique::contextInjection))
            out.push_back(technique);
    return out;
}

std::string countPair(const PromptPlan& plan) {
    return "tasks=" + std::to_string(plan.tasks.size()) +
           ", verification=" + std::to_string(plan.verificationInstructions.size());
}

// A local plan rendering playbook guidance states the request as the objective, without any
// "write me a prompt:" lead-in, and says what the guidance is aiming at.
std::string playbookObjective(std::string objective, const PlaybookGuidance& guidance) {
    if (auto leadIn = text::firstMatch(objective, "^.*?\\bprompt\\s*:\\s*", true))
        objective = text::capitalizeFirst(text::trimWhitespaceAndNewlines(objective.substr(leadIn->end)));
    if (!text::endsWith(objective, ".")) objective += ".";
    if (guidance.direction)
        objective += " The user wants it to feel " + *guidance.direction +
                     "; the target quality below is derived from that.";
    else
        objective += " The request does not say what exactly is wrong, so first establish that, then fix it.";
    return objective;
}

}  // namespace

PromptPlan PromptOptimizer::optimize(const Input& input, const CancellationToken& cancellation) const {
    // Cancel reaches the local stages as well as the model: on a long request each of them
    // works for a while, and its loops end the run where they notice the cancellation.
    const RunCancellation::Scope cancellable(cancellation);
    const RequestAnalysis analysis = analysisOf(input);
    if (analysis.text.empty()) throw PromptError::emptyInput();

    const RetrievedContext context = contextOf(input, analysis);
    RunCancellation::check();
    const bool hasContext = !context.isEmpty();

    std::set<std::string> answeredIDs;
    for (const PromptAnswer& answer : input.userAnswers) answeredIDs.insert(answer.id);
    std::vector<RequirementGap> openGaps;
    for (RequirementGap& gap : RequirementChecklist::gaps(analysis, context))
        if (!answeredIDs.count(gap.id)) openGaps.push_back(std::move(gap));
    std::vector<std::string> unanswered = input.unansweredQuestions;
    for (const RequirementGap& gap : openGaps) unanswered.push_back(gap.question);
    unanswered = dedupe(unanswered);

    const Techniques selection = registry.select(input.mode, analysis, input.customTechniques, hasContext);
    const int iterationLimit =
        contains(selection, PromptTechnique::boundedIteration) ? std::clamp(input.iterationLimit, 1, 10) : 0;

    std::vector<std::string> notices;
    std::optional<ModelPlan> modelPlan;

    const std::optional<PlaybookGuidance> guidance = Playbook::match(analysis, context);
    const bool needsModel = guidance || !openGaps.empty() || !input.userAnswers.empty() ||
                            input.previousOptimizedPrompt.has_value() || !unanswered.empty();
    const bool custom = input.mode == PromptMode::custom;
    const OptimizationTier tier = OptimizationRouter::tier(
        analysis, input.mode, static_cast<int>(unanswered.size()),
        QuickRecipes::recipe(analysis).has_value() || guidance.has_value(), !input.userAnswers.empty(), hasContext);
    const bool quick = !input.previousOptimizedPrompt && !custom && tier == OptimizationTier::simple;

    Techniques techniques;
    if (quick)
        techniques = filtered({PromptTechnique::structured, PromptTechnique::constraints, PromptTechnique::decomposition,
                               PromptTechnique::verification, PromptTechnique::acceptanceCriteria},
                              guidance.has_value(), hasContext);
    else if (custom)
        techniques = selection;
    else if (withinZeroShot(selection) && (needsModel || provider))
        // A zero-shot prompt is too thin to be worth a model call or to stand as the answer.
        techniques = filtered({PromptTechnique::structured, PromptTechnique::constraints,
                               PromptTechnique::acceptanceCriteria},
                              guidance.has_value(), hasContext);
    else
        techniques = selection;

    const OptimizationTier effectiveTier = custom ? OptimizationTier::complex : tier;
    PipelineTrace trace;
    trace.tier = rawValue(effectiveTier);

    std::string providerName = "local";
    const bool customNeedsNothing = custom && !needsModel && contains(techniques, PromptTechnique::zeroShot) &&
                                    withinZeroShot(selection);
    if (!provider) {
        notices.push_back("Built locally (no model configured).");
    } else if (!quick && !customNeedsNothing) {
        OptimizationRequest request;
        request.analysis = analysis;
        request.mode = input.mode;
        request.techniques = techniques;
        request.context = context;
        request.iterationLimit = iterationLimit;
        request.userAnswers = input.userAnswers;
        request.unansweredQuestions = unanswered;
        request.previousOptimizedPrompt = input.previousOptimizedPrompt;
        request.previousConfirmedRequirements = input.previousConfirmedRequirements;
        request.tier = effectiveTier;
        std::set<std::int64_t> allowedNumbers;
        if (iterationLimit != 0) allowedNumbers.insert(iterationLimit);

        ModelAttempts road(*provider, cancellation, analysis, context, std::move(allowedNumbers), needsModel, trace,
                           notices);
        modelPlan = road.run(request);
        if (modelPlan) providerName = provider->identifier();
    }

    RunCancellation::check();
    PromptPlan plan = modelPlan ? PromptOptimizer::plan(*modelPlan, analysis, context, unanswered)
                                : localPlan(analysis, context, quick);
    SemanticValidator::complete(plan, analysis, !quick);
    RunCancellation::check();

    plan.workspaceID = input.workspace ? std::optional<UUID>(input.workspace->id) : std::nullopt;
    plan.revisionOf = input.revisionOf;
    plan.mode = input.mode;
    plan.selectedTechniques = techniques;
    plan.iterationLimit = iterationLimit;
    plan.provider = providerName;
    plan.guidance = guidance;
    plan.cacheKey = cacheKey(input, analysis, context);
    std::vector<std::string> missing = plan.missingInformation;
    missing.insert(missing.end(), unanswered.begin(), unanswered.end());
    plan.missingInformation = dedupe(missing);

    if (!custom || contains(techniques, PromptTechnique::decomposition) ||
        contains(techniques, PromptTechnique::verification)) {
        const std::vector<std::string> repairs = PromptQuality::repair(plan, analysis, context);
        if (!repairs.empty()) trace.add("quality", "repaired-locally", text::join(repairs, "; "));
    }
    trace.add("composition", "input", countPair(plan));
    RunCancellation::check();

    std::string role = defaultRole(context);
    if (modelPlan) {
        std::string modelRole = text::trimWhitespaceAndNewlines(modelPlan->role);
        if (text::length(modelRole) >= 16) role = std::move(modelRole);
    }
    std::string objective = Playbook::underspecified(analysis) || !modelPlan ? analysis.intent : modelPlan->objective;
    if (guidance && !modelPlan) objective = playbookObjective(std::move(objective), *guidance);

    const PromptComposer::Parts parts{role, objective,
                                      modelPlan ? modelPlan->exampleReport : std::optional<std::string>(), context};
    std::string optimized = PromptComposer::compose(plan, parts);
    plan.chainedPrompts = PromptComposer::chain(plan, parts);

    // The check covers every text the user may copy, so a term that survives only in a step
    // prompt still counts.
    const std::string checkText = text::lower(optimized + "\n" + text::join(plan.chainedPrompts, "\n"));
    plan.validation = IntentValidation{analysis.missingTerms(checkText),
                                       modelPlan ? std::optional<bool>(modelPlan->intentPreserved) : std::nullopt,
                                       false};
    if (!plan.validation.missingTerms.empty() || (modelPlan && !modelPlan->intentPreserved)) {
        const std::string verbatim =
            "\n\n## Original request (verbatim)\n> " + text::replaceAllLiteral(analysis.text, "\n", "\n> ");
        optimized += verbatim;
        if (!plan.chainedPrompts.empty()) plan.chainedPrompts.front() += verbatim;
        plan.validation.repaired = true;
    }
    trace.add("composition", "rendered",
              "characters=" + std::to_string(text::length(optimized)) + ", tasks=" + std::to_string(plan.tasks.size()));
    // Last, so that nothing a search given up on the way left behind reaches the plan.
    RunCancellation::check();

    plan.optimizedPrompt = std::move(optimized);
    plan.notices = std::move(notices);
    plan.trace = std::move(trace);
    plan.updatedAt = now();
    return plan;
}

}  // namespace lumeno
