/*
 * Turns one optimization request into the analysis, the context and the cache key that a run and a
 * key lookup both need. The public key function opens a cancellation scope, reads the request,
 * retrieves its context and passes both to the private overload, which only formats and hashes. A
 * run that already holds an analysis and a context can call that overload directly and gets the
 * same key without reading the request twice. The constructors only store what they are given,
 * apart from a blank previous prompt.
 */
#include "PromptEngineering/PromptOptimizer.hpp"

#include "Json/RawEnum.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"
#include "Workspace/ContextRetriever.hpp"

#include <algorithm>

namespace lumeno {

PromptError PromptError::emptyInput() { return PromptError(Kind::emptyInput, "Enter a prompt before optimizing."); }

PromptOptimizer::PromptOptimizer(std::shared_ptr<LLMProvider> provider) : provider(std::move(provider)), registry() {}

PromptOptimizer::Input::Input(std::string text, PromptMode mode, std::set<PromptTechnique> customTechniques,
                              std::optional<Workspace> workspace, std::optional<CodebaseGraph> graph,
                              std::vector<Note> notes, int iterationLimit, std::vector<PromptAnswer> userAnswers,
                              std::vector<std::string> unansweredQuestions,
                              std::optional<std::string> previousOptimizedPrompt,
                              std::vector<std::string> previousConfirmedRequirements, std::optional<UUID> revisionOf)
    : text(std::move(text)),
      mode(mode),
      customTechniques(std::move(customTechniques)),
      workspace(std::move(workspace)),
      graph(std::move(graph)),
      notes(std::move(notes)),
      iterationLimit(iterationLimit),
      userAnswers(std::move(userAnswers)),
      unansweredQuestions(std::move(unansweredQuestions)),
      previousConfirmedRequirements(std::move(previousConfirmedRequirements)),
      revisionOf(revisionOf) {
    // The parameter hides the member of the same name, hence the explicit this. A prompt of only
    // spaces or line breaks leaves the member unset, which the key writes as the same empty field
    // as no prompt.
    if (previousOptimizedPrompt) {
        std::string trimmed = text::trimWhitespaceAndNewlines(*previousOptimizedPrompt);
        if (!trimmed.empty()) this->previousOptimizedPrompt = std::move(trimmed);
    }
}

RequestAnalysis PromptOptimizer::analysisOf(const Input& input) {
    // Answers come first and earlier confirmed requirements after them, each in its given order.
    // Only the answer text goes in; the question ids count in the key alone.
    std::vector<std::string> confirmed;
    for (const PromptAnswer& answer : input.userAnswers) confirmed.push_back(answer.answer);
    confirmed.insert(confirmed.end(), input.previousConfirmedRequirements.begin(),
                     input.previousConfirmedRequirements.end());
    return RequestAnalysis(input.text, confirmed);
}

RetrievedContext PromptOptimizer::contextOf(const Input& input, const RequestAnalysis& analysis) {
    return ContextRetriever::retrieve(analysis, input.workspace ? input.workspace->name : std::string(), input.graph,
                                      input.notes);
}

std::string PromptOptimizer::cacheKey(const Input& input, const CancellationToken& cancellation) const {
    // The scope must stand before the analysis and live until the return, because the check below
    // takes no token of its own.
    const RunCancellation::Scope cancellable(cancellation);
    // The same analysis and context the run builds, so that equal keys mean equal runs.
    const RequestAnalysis analysis = analysisOf(input);
    std::string key = cacheKey(input, analysis, contextOf(input, analysis));
    // A search given up on the way leaves a key of what it found: none is given out.
    RunCancellation::check();
    return key;
}

std::string PromptOptimizer::cacheKey(const Input& input, const RequestAnalysis& analysis,
                                      const RetrievedContext& context) const {
    // Sorted by raw text, so the order in which the user ticked them does not matter.
    std::vector<std::string> techniques;
    // A set of enumerators iterates by their numeric values; sorting the texts keeps keys stable
    // if the enumerators are ever rearranged.
    for (PromptTechnique technique : input.customTechniques) techniques.push_back(rawValue(technique));
    std::sort(techniques.begin(), techniques.end());

    std::vector<std::string> answers;
    for (const PromptAnswer& answer : input.userAnswers) answers.push_back(answer.id + ":" + answer.answer);

    // The graph, the notes and the workspace count only through the context's hash. An absent
    // value becomes an empty field instead of being left out, so each later field keeps its
    // position.
    const std::vector<std::string> fields{
        analysis.text,
        rawValue(input.mode),
        text::join(techniques, ","),
        context.hash(),
        text::join(answers, "\n"),
        text::join(input.unansweredQuestions, "\n"),
        input.previousOptimizedPrompt.value_or(""),
        text::join(input.previousConfirmedRequirements, "\n"),
        input.revisionOf ? input.revisionOf->string() : std::string(),
        std::to_string(input.iterationLimit),
        provider ? provider->identifier() : std::string("local"),
        "v6-context-revision",
    };
    // The control character keeps neighbouring fields apart: "ab" and "c" would otherwise hash
    // like "a" and "bc".
    return sha256Hex(text::join(fields, "\x1f"));
}

}  // namespace lumeno
