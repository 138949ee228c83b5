#pragma once

// The entry of the optimization pipeline: one request with its answers, workspace context and
// preferences in, one finished plan with its prompt out. The optimizer holds only the planning
// model (when one is configured) and the technique registry; its static members are the plan
// builders and the word-similarity helpers that every comparison of plan lines goes through.

#include "Models/CodebaseGraph.hpp"
#include "Models/WorkspaceRecords.hpp"
#include "PromptEngineering/CancellationToken.hpp"
#include "PromptEngineering/LLMProvider.hpp"
#include "PromptEngineering/ModelPlan.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptEngineering/RequirementGap.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "PromptEngineering/TechniqueRegistry.hpp"
#include "PromptPlan.hpp"
#include "PromptTypes.hpp"
#include "Text/Util.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// The pipeline's input error; what() is the sentence the user sees.
class PromptError : public std::runtime_error {
public:
    enum class Kind { emptyInput };

    static PromptError emptyInput();

    Kind kind() const { return kind_; }
    bool operator==(const PromptError& other) const { return kind_ == other.kind_; }

private:
    PromptError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

class PromptOptimizer {
public:
    // The inputs of one optimization.
    struct Input {
        // As typed or dictated; not trimmed here.
        std::string text;
        PromptMode mode = PromptMode::auto_;
        std::set<PromptTechnique> customTechniques;
        std::optional<Workspace> workspace;
        std::optional<CodebaseGraph> graph;
        std::vector<Note> notes;
        // The verify-and-fix attempts the user allows the agent; the plan's limit is derived from it.
        int iterationLimit = 0;
        std::vector<PromptAnswer> userAnswers;
        std::vector<std::string> unansweredQuestions;
        // For a revision: the optimized prompt of the plan being revised.
        std::optional<std::string> previousOptimizedPrompt;
        std::vector<std::string> previousConfirmedRequirements;
        std::optional<UUID> revisionOf;

        Input() = default;
        // Stores every field as given, except that a previous prompt is trimmed of white space and
        // line breaks and dropped when nothing is left, so a blank one keys like none.
        Input(std::string text, PromptMode mode, std::set<PromptTechnique> customTechniques,
              std::optional<Workspace> workspace, std::optional<CodebaseGraph> graph, std::vector<Note> notes,
              int iterationLimit, std::vector<PromptAnswer> userAnswers, std::vector<std::string> unansweredQuestions,
              std::optional<std::string> previousOptimizedPrompt, std::vector<std::string> previousConfirmedRequirements,
              std::optional<UUID> revisionOf);

        bool operator==(const Input&) const = default;
    };

    // Absent when no model is configured: every plan is then built locally.
    const std::shared_ptr<LLMProvider> provider;
    const TechniqueRegistry registry;

    explicit PromptOptimizer(std::shared_ptr<LLMProvider> provider = nullptr);

    // The key a finished plan is stored and found again under: 64 lower-case hexadecimal digits.
    // Stored with every plan, so its fields, their order and the version tag are a persisted
    // contract. Costs about as much as the local first steps of a run, and like them ends with
    // LLMError::cancelled() once `cancellation` is cancelled.
    std::string cacheKey(const Input& input, const CancellationToken& cancellation = {}) const;

    // One whole optimization. Blocks only while the planning model works; `cancellation` stops
    // that work and ends the run with LLMError::cancelled(). Throws PromptError for an empty
    // request, and the model's errors that no local fallback absorbs (LLMError). Stores nothing.
    PromptPlan optimize(const Input& input, const CancellationToken& cancellation = {}) const;

    // --- Plan builders ---

    // The model's validated, corrected and guarded plan as a plan skeleton (provider "local",
    // mode auto, no techniques, empty prompt and cache key) that the run completes. Only lines
    // traceable to the request, its confirmed requirements or (when the request mentions notes)
    // the notes stay binding; the rest become suggestions. Pure and never failing.
    static PromptPlan plan(const ModelPlan& modelPlan, const RequestAnalysis& analysis, const RetrievedContext& context,
                           const std::vector<std::string>& unanswered);
    // Whether a plan line merely repeats the model's own instructions ("do not invent paths").
    static bool isInstructionEcho(std::string_view line);

    // The plan Quibo gives without the planning model: the quick recipe's plan when `quick` is
    // set and a recipe exists; else the request's own lines or the generic plan for its task
    // type. A skeleton like plan(); reads the clock and makes a fresh id; never fails.
    static PromptPlan localPlan(const RequestAnalysis& analysis, const RetrievedContext& context, bool quick);

    // --- Word similarity ---
    // Every comparison of plan lines, in the pipeline and in the plan validation rules alike,
    // goes through these: one tokeniser with a tiny stemmer and the measures built on it.
    // Results must not drift, since both sides rely on the same verdicts.

    // The lower-cased runs of letters and numbers, each lightly stemmed ("queries" → "query",
    // "tests" → "test", every form of "paginate" → "paginate").
    static std::set<std::string> normalizedWords(std::string_view text);
    // Whether the content words of both overlap by at least two thirds of all of them. Symmetric.
    static bool semanticallySimilar(std::string_view a, std::string_view b);
    // The normalized words without the 20 stop words: what similarity and coverage compare.
    static std::set<std::string> contentWords(std::string_view text);
    // The share of both texts' content words that similar texts hold in common at least.
    static constexpr double similarityShare = 0.66;
    // The verdict of semanticallySimilar for content word sets of these sizes sharing `shared`
    // words; an empty set is similar to nothing.
    static bool similarOverlap(std::size_t sizeA, std::size_t sizeB, std::size_t shared);
    // The share of the content words of a that occur among the words of b; 0 when a has none.
    static double groundedWordCoverage(std::string_view a, std::string_view b);
    // The items without later repeats, compared lower-cased and without surrounding punctuation
    // and spaces (line breaks count).
    static std::vector<std::string> dedupe(const std::vector<std::string>& items);
    // The items that repeat neither one of the others nor an item already kept.
    static std::vector<std::string> nonRedundant(const std::vector<std::string>& items,
                                                 const std::vector<std::string>& others);
    // Whether two constraint lines state the same rule: similar wording, one directive each with
    // the same kind and verb and largely the same object, or each covering three quarters of the
    // other.
    static bool sameConstraint(std::string_view a, std::string_view b);

    // The same measures on texts read once, for a text held against many others (a long request,
    // its thousands of rules): each gives the verdict of its namesake above.
    struct Words {
        std::set<std::string> all;      // normalizedWords
        std::set<std::string> content;  // contentWords
    };
    static Words wordsOf(std::string_view text);
    static bool semanticallySimilar(const Words& a, const Words& b);
    static double groundedWordCoverage(const Words& a, const Words& b);
    // What sameConstraint reads of one line.
    struct ConstraintReading {
        Words words;
        // The kind, verb and object words (unstemmed, without articles) of the line's directive,
        // when it states exactly one.
        struct Directive {
            SemanticValidator::Directive::Kind kind;
            std::string verb;
            std::set<std::string> object;
        };
        std::optional<Directive> directive;
    };
    static ConstraintReading readConstraint(std::string_view line);
    static bool sameConstraint(const ConstraintReading& a, const ConstraintReading& b);
    // The role sentence used when the model gives no usable one.
    static std::string defaultRole(const RetrievedContext& context);

private:
    // The analysis and the context of a run, which its cache key is made from as well: a run
    // reads a long request once and keys its plan with what it read.
    static RequestAnalysis analysisOf(const Input& input);
    static RetrievedContext contextOf(const Input& input, const RequestAnalysis& analysis);
    std::string cacheKey(const Input& input, const RequestAnalysis& analysis, const RetrievedContext& context) const;
};

}  // namespace lumeno
