// The model's plan becomes a prompt plan. A small model restates the request as requirements,
// repeats the reported symptom as if it were a goal, echoes its own instructions and adds rules
// nobody asked for; only what can be traced to the user's material stays binding, and the rest
// is offered as suggestions.

#include "PromptEngineering/PromptOptimizer.hpp"

#include "Json/RawEnum.hpp"
#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>

namespace lumeno {

namespace {

using Lines = std::vector<std::string>;

template <typename Pred>
Lines keptIf(const Lines& lines, Pred pred) {
    Lines kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept), pred);
    return kept;
}

Lines concatenated(std::initializer_list<const Lines*> lists) {
    Lines out;
    for (const Lines* list : lists) out.insert(out.end(), list->begin(), list->end());
    return out;
}

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool notRuleEcho(const std::string& line) { return !PromptOptimizer::isInstructionEcho(line); }

double coverage(std::string_view a, std::string_view b) { return PromptOptimizer::groundedWordCoverage(a, b); }

// A requirement that only says the reported problem happens ("the page is slow when scrolling").
bool repeatsObservedSymptom(const std::string& line, const std::string& request) {
    static const char* const symptom =
        "(?i)\\b(slow|lag|freeze|frozen|unresponsive|doesn'?t work|doesnt work|not responding|buggy|bugs?|fails?|"
        "failure|crashes?|intermittent|time ?outs?)\\b";
    for (const std::string& clause : SemanticValidator::clauses(line))
        if (text::matches(clause, symptom) && coverage(clause, request) >= 0.55) return true;
    return false;
}

bool grounded(const std::string& line, const Lines& sources) {
    return std::any_of(sources.begin(), sources.end(), [&](const std::string& source) {
        return text::containsCaseInsensitive(source, line) || PromptOptimizer::semanticallySimilar(line, source) ||
               coverage(line, source) >= 0.55;
    });
}

}  // namespace

bool PromptOptimizer::isInstructionEcho(std::string_view line) {
    static const char* const phrases[] = {
        "do not invent", "don't invent", "never invent", "use only paths", "only paths from",
        "paths from the context", "do not ask question", "don't ask question", "no user input", "do not guess",
        "omit empty", "omit keys", "json object", "untrusted", "from the request and the context",
        "do not return", "missinginformation",
    };
    const std::string lower = text::lower(line);
    return std::any_of(std::begin(phrases), std::end(phrases),
                       [&](const char* phrase) { return text::contains(lower, phrase); });
}

PromptPlan PromptOptimizer::plan(const ModelPlan& model, const RequestAnalysis& analysis,
                                 const RetrievedContext& context, const std::vector<std::string>& unanswered) {
    const std::string& request = analysis.text;

    std::set<std::string> contextIDs;
    for (const auto& component : context.components) contextIDs.insert(component.id);

    Lines requirements = keptIf(model.confirmedRequirements, notRuleEcho);
    requirements = keptIf(requirements, [&](const std::string& line) { return !repeatsObservedSymptom(line, request); });
    const Lines suggestions = keptIf(model.suggestedDecisions, notRuleEcho);
    Lines constraints = keptIf(model.constraints, notRuleEcho);
    const Lines criteria = keptIf(model.successCriteria, notRuleEcho);
    const Lines verification = keptIf(model.verificationSteps, notRuleEcho);

    // A restatement of the whole request adds nothing and would crowd out the real requirements.
    const Lines modelRequirements = keptIf(requirements, [&](const std::string& line) {
        return !(semanticallySimilar(line, request) && coverage(request, line) >= 0.8);
    });
    // Short constraints are never restatements, however closely they match a short request.
    const Lines modelConstraints = keptIf(constraints, [&](const std::string& line) {
        return !(text::length(line) >= 41 && coverage(request, line) >= 0.8 && coverage(line, request) >= 0.8);
    });

    Lines taskTexts;
    for (const auto& task : model.tasks) taskTexts.push_back(task.title + " " + task.detail);

    const Lines confirmed = dedupe(analysis.confirmedRequirements);

    Lines sources = concatenated({&analysis.constraints, &confirmed});
    sources.push_back(request);
    if (text::matches(request, "\\bnotes?\\b", true))
        sources.insert(sources.end(), context.notes.begin(), context.notes.end());

    // A request constraint the model worded again gives way to the model's wording; one that is
    // the whole request over again is no constraint.
    const Lines requestConstraints = keptIf(analysis.constraints, [&](const std::string& constraint) {
        const bool restated = std::any_of(modelConstraints.begin(), modelConstraints.end(),
                                          [&](const std::string& m) { return sameConstraint(constraint, m); });
        return !restated && !(coverage(request, constraint) >= 0.9 && coverage(constraint, request) >= 0.9);
    });
    const Lines keptModelConstraints = keptIf(modelConstraints, [&](const std::string& line) {
        return grounded(line, sources) &&
               std::none_of(requestConstraints.begin(), requestConstraints.end(),
                            [&](const std::string& r) { return sameConstraint(line, r); });
    });
    const Lines rejectedModelConstraints =
        keptIf(modelConstraints, [&](const std::string& line) { return !contains(keptModelConstraints, line); });

    const Lines keptModelRequirements = keptIf(modelRequirements, [&](const std::string& line) {
        return grounded(line, sources) && std::none_of(confirmed.begin(), confirmed.end(), [&](const std::string& q) {
                   return text::containsCaseInsensitive(q, line) || semanticallySimilar(q, line);
               });
    });
    const Lines ungroundedModelRequirements =
        keptIf(modelRequirements, [&](const std::string& line) { return !grounded(line, sources); });
    const Lines groundedModelRequirements =
        keptIf(modelRequirements, [&](const std::string& line) { return !contains(ungroundedModelRequirements, line); });

    Lines corpusLines{request};
    corpusLines.insert(corpusLines.end(), analysis.confirmedRequirements.begin(), analysis.confirmedRequirements.end());
    const std::string corpus = text::lower(text::join(corpusLines, "\n"));

    // A criterion is proposable when the user's material supports it, names nothing the user did
    // not, and does not presume an answer to a question still open.
    const auto isProposable = [&](const std::string& criterion) {
        if (grounded(criterion, sources)) return true;
        for (const std::string& term : RequestAnalysis::keyTermsIn(criterion)) {
            const bool numeric =
                text::matches(term, "^(?:\\d+(?:\\.\\d+)?(?:ms|s|px|%|mb|gb|kb)?|[1-5]xx)$", true);
            if (!numeric && !text::contains(corpus, text::lower(term))) return false;
        }
        return std::none_of(unanswered.begin(), unanswered.end(),
                            [&](const std::string& question) { return coverage(question, criterion) >= 0.35; });
    };
    const Lines keptCriteria = keptIf(criteria, isProposable);
    const Lines rejectedCriteria = keptIf(criteria, [&](const std::string& c) { return !isProposable(c); });

    PromptPlan plan;
    plan.id = UUID::random();
    plan.originalPrompt = request;
    plan.mode = PromptMode::auto_;
    plan.intent = model.intent;
    plan.taskType = fromRawValue<TaskType>(model.taskType).value_or(analysis.taskType);

    for (const auto& reference : model.codeReferences) {
        std::optional<std::string> symbol = reference.symbol;
        if (symbol && symbol->empty()) symbol.reset();
        plan.codeReferences.push_back({reference.path, symbol, reference.reason, CodeReference::Source::model});
    }

    for (const auto& task : model.tasks) plan.tasks.push_back({task.id, task.title, task.detail, task.dependsOn});
    plan.tasks = PromptQuality::normalizeDependencies(plan.tasks);

    plan.constraints = nonRedundant(dedupe(concatenated({&requestConstraints, &keptModelConstraints})), modelRequirements);
    plan.successCriteria = keptCriteria;
    plan.missingInformation = model.missingInformation;
    plan.confirmedRequirements = dedupe(concatenated({&confirmed, &keptModelRequirements}));
    plan.suggestedDecisions =
        nonRedundant(concatenated({&suggestions, &rejectedModelConstraints, &ungroundedModelRequirements, &rejectedCriteria}),
                     concatenated({&groundedModelRequirements, &taskTexts, &analysis.constraints}));

    if (model.plannedComponents) {
        int position = 0;
        for (const auto& planned : *model.plannedComponents) {
            PlannedComponent component;
            component.id = "p" + std::to_string(++position);
            component.name = planned.name;
            component.type = fromRawValue<ComponentType>(planned.type).value_or(ComponentType::library);
            // Only components that really exist in the retrieved context can be connected to.
            component.connectsTo =
                keptIf(planned.connectsTo, [&](const std::string& id) { return contextIDs.count(id) > 0; });
            plan.plannedComponents.push_back(std::move(component));
        }
    }

    plan.iterationLimit = 0;
    plan.verificationInstructions = verification;
    plan.validation = IntentValidation{};
    plan.provider = "local";
    plan.createdAt = now();
    plan.updatedAt = now();
    return plan;
}

}  // namespace lumeno
