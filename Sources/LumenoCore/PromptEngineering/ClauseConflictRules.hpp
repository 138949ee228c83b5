#pragma once

// The decision for one clause of the model's plan: does it contradict or go beyond what the
// request asked for, and is it to be dropped, offered as a suggestion instead, or rewritten.
// Word rules against the request's directives, words, test cases and known technologies — not
// meaning rules, so a few are coarse on purpose. Used by plan correction; pure.

#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptEngineering/StemIndex.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lumeno::SemanticValidator {

// The plan list a clause comes from.
enum class ListKind { objective, requirement, constraint, suggestion, criterion, verification, task };

// The line negates, keeps or excepts something ("not", "keep", "unchanged", "instead of"): the
// mark of a line that restates a rule rather than asking for work.
bool carriesMarker(std::string_view line);

// The lists that state results and rules, where a clause can be offered as a suggestion instead.
bool isOutcome(ListKind kind);

struct Finding {
    enum class Severity { remove, demote, rewrite };

    Severity severity = Severity::remove;
    std::string reason;
    // The corrected clause text that takes the clause's place; only for rewrite.
    std::string replacement;

    bool operator==(const Finding&) const = default;
};

// What the rules read of the request, made once per correction.
struct RequestProfile {
    // The request followed by its confirmed requirements, one a line.
    std::string requestText;
    std::vector<Directive> directives;
    std::vector<std::string> requestWords;
    // The thing the request reports failing ("fails on timeout" → "timeout").
    std::optional<std::string> failureSubject;
    // The thing the request asks to add ("Add a dark mode toggle" → "dark").
    std::optional<std::string> addedSubject;
    // The words whose mention in a clause makes it speak about a directive.
    std::vector<std::string> directiveTerms;
    // The words that name the machinery of a behaviour rather than the thing itself.
    std::vector<std::string> mechanismStems;
    std::vector<std::string> numericRequestWords;
    // The test cases the request names without saying what should happen in them.
    std::vector<Scenario> openScenarios;
    // Lower-cased library names the request or the workspace mentions.
    std::set<std::string, std::less<>> knownTechnologies;

    // The same, read once for all the clauses held against them: each directive's verb and object
    // words as stems, the mechanism stems as `Lex::same` compares them, the request's words as a
    // set, and the request's words, its numbers and the directive terms filed for look-ups.
    std::vector<std::string> verbStems;
    std::vector<std::vector<std::string>> objectStems;
    std::vector<std::string> mechanismComparands;
    std::unordered_set<std::string> requestWordSet;
    bool requestIsExclusive = false;
    std::optional<Lex::StemIndex> requestWordIndex, numericWordIndex, directiveTermIndex;

    static RequestProfile of(const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context);
};

// The first finding of the rules in their fixed order, or nothing when the clause may stand.
std::optional<Finding> check(const RequestProfile& profile, std::string_view clause, ListKind kind);

}  // namespace lumeno::SemanticValidator
