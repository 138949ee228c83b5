// The model's plan becomes a prompt plan. A small model restates the request as requirements,
// repeats the reported symptom as if it were a goal, echoes its own instructions and adds rules
// nobody asked for; only what can be traced to the user's material stays binding, and the rest
// is offered as suggestions.

#include "PromptEngineering/PromptOptimizer.hpp"

#include "Json/RawEnum.hpp"
#include "PromptEngineering/LineIndex.hpp"
#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/RunCancellation.hpp"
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

using Words = PromptOptimizer::Words;

double coverage(const Words& a, const Words& b) { return PromptOptimizer::groundedWordCoverage(a, b); }

// A requirement that only says the reported problem happens ("the page is slow when scrolling").
bool repeatsObservedSymptom(const std::string& line, const Words& request) {
    static const char* const symptom =
        "(?i)\\b(slow|lag|freeze|frozen|unresponsive|doesn'?t work|doesnt work|not responding|buggy|bugs?|fails?|"
        "failure|crashes?|intermittent|time ?outs?)\\b";
    for (const std::string& clause : SemanticValidator::clauses(line))
        if (text::matches(clause, symptom) && coverage(PromptOptimizer::wordsOf(clause), request) >= 0.55) return true;
    return false;
}

// Whether the user's material supports a line: some source contains it (ignoring case), is
// similar to it, or holds 55% of its words. The sources (the request, its rules and confirmed
// requirements) are read once for all the model's lines.
class Grounding {
public:
    explicit Grounding(const Lines& sources)
        : similar_(LineIndex::Match::similar, sources), covering_(LineIndex::Match::coversText, sources, {}, 0.55) {
        folded_.reserve(sources.size());
        for (const std::string& source : sources) folded_.push_back(text::foldCase(source));
    }

    bool grounds(const std::string& line) const {
        RunCancellation::check();
        const std::string needle = text::foldCase(line);
        if (!needle.empty() && std::any_of(folded_.begin(), folded_.end(), [&](const std::string& source) {
                return source.find(needle) != std::string::npos;
            }))
            return true;
        return similar_.any(line) || covering_.any(line);
    }

private:
    Lines folded_;
    LineIndex similar_;
    LineIndex covering_;
};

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
    // The request and its rules are read once; every line of the model's is held against them.
    const Words requestWords = wordsOf(request);

    std::set<std::string> contextIDs;
    for (const auto& component : context.components) contextIDs.insert(component.id);

    Lines requirements = keptIf(model.confirmedRequirements, notRuleEcho);
    requirements =
        keptIf(requirements, [&](const std::string& line) { return !repeatsObservedSymptom(line, requestWords); });
    const Lines suggestions = keptIf(model.suggestedDecisions, notRuleEcho);
    Lines constraints = keptIf(model.constraints, notRuleEcho);
    const Lines criteria = keptIf(model.successCriteria, notRuleEcho);
    const Lines verification = keptIf(model.verificationSteps, notRuleEcho);

    // A restatement of the whole request adds nothing and would crowd out the real requirements.
    const Lines modelRequirements = keptIf(requirements, [&](const std::string& line) {
        const Words words = wordsOf(line);
        return !(semanticallySimilar(words, requestWords) && coverage(requestWords, words) >= 0.8);
    });
    // Short constraints are never restatements, however closely they match a short request.
    const Lines modelConstraints = keptIf(constraints, [&](const std::string& line) {
        if (text::length(line) < 41) return true;
        const Words words = wordsOf(line);
        return !(coverage(requestWords, words) >= 0.8 && coverage(words, requestWords) >= 0.8);
    });

    Lines taskTexts;
    for (const auto& task : model.tasks) taskTexts.push_back(task.title + " " + task.detail);

    const Lines confirmed = dedupe(analysis.confirmedRequirements);

    Lines sources = concatenated({&analysis.constraints, &confirmed});
    sources.push_back(request);
    if (text::matches(request, "\\bnotes?\\b", true))
        sources.insert(sources.end(), context.notes.begin(), context.notes.end());
    const Grounding grounding(sources);

    std::vector<ConstraintReading> modelReadings;
    for (const std::string& line : modelConstraints) modelReadings.push_back(readConstraint(line));

    // A request constraint the model worded again gives way to the model's wording; one that is
    // the whole request over again is no constraint.
    Lines requestConstraints;
    std::vector<ConstraintReading> requestReadings;
    for (const std::string& constraint : analysis.constraints) {
        RunCancellation::check();
        ConstraintReading reading = readConstraint(constraint);
        const bool restated = std::any_of(modelReadings.begin(), modelReadings.end(),
                                          [&](const ConstraintReading& m) { return sameConstraint(reading, m); });
        if (restated ||
            (coverage(requestWords, reading.words) >= 0.9 && coverage(reading.words, requestWords) >= 0.9))
            continue;
        requestConstraints.push_back(constraint);
        requestReadings.push_back(std::move(reading));
    }
    Lines keptModelConstraints;
    for (std::size_t i = 0; i < modelConstraints.size(); ++i)
        if (grounding.grounds(modelConstraints[i]) &&
            std::none_of(requestReadings.begin(), requestReadings.end(),
                         [&](const ConstraintReading& r) { return sameConstraint(modelReadings[i], r); }))
            keptModelConstraints.push_back(modelConstraints[i]);
    const Lines rejectedModelConstraints =
        keptIf(modelConstraints, [&](const std::string& line) { return !contains(keptModelConstraints, line); });

    std::vector<bool> requirementGrounded;
    for (const std::string& line : modelRequirements) requirementGrounded.push_back(grounding.grounds(line));
    Lines keptModelRequirements, ungroundedModelRequirements;
    for (std::size_t i = 0; i < modelRequirements.size(); ++i) {
        const std::string& line = modelRequirements[i];
        if (!requirementGrounded[i]) {
            ungroundedModelRequirements.push_back(line);
            continue;
        }
        if (std::none_of(confirmed.begin(), confirmed.end(), [&](const std::string& q) {
                return text::containsCaseInsensitive(q, line) || semanticallySimilar(q, line);
            }))
            keptModelRequirements.push_back(line);
    }
    const Lines groundedModelRequirements =
        keptIf(modelRequirements, [&](const std::string& line) { return !contains(ungroundedModelRequirements, line); });

    Lines corpusLines{request};
    corpusLines.insert(corpusLines.end(), analysis.confirmedRequirements.begin(), analysis.confirmedRequirements.end());
    const std::string corpus = text::lower(text::join(corpusLines, "\n"));

    // A criterion is proposable when the user's material supports it, names nothing the user did
    // not, and does not presume an answer to a question still open.
    const auto isProposable = [&](const std::string& criterion) {
        if (grounding.grounds(criterion)) return true;
        for (const std::string& term : RequestAnalysis::keyTermsIn(criterion)) {
            const bool numeric =
                text::matches(term, "^(?:\\d+(?:\\.\\d+)?(?:ms|s|px|%|mb|gb|kb)?|[1-5]xx)$", true);
            if (!numeric && !text::contains(corpus, text::lower(term))) return false;
        }
        return std::none_of(unanswered.begin(), unanswered.end(), [&](const std::string& question) {
            return PromptOptimizer::groundedWordCoverage(question, criterion) >= 0.35;
        });
    };
    Lines keptCriteria, rejectedCriteria;
    for (const std::string& criterion : criteria) (isProposable(criterion) ? keptCriteria : rejectedCriteria).push_back(criterion);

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
