#pragma once

// The judgements plan correction makes again and again about one clause of the model's plan:
// is it an observation step, does it assert a concrete outcome, does it speak about (or change)
// the object of a request directive, and does it state a retry count the request's limit
// contradicts. Word rules over Lex; pure and never failing.

#include "PromptEngineering/Lex.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "PromptEngineering/StemIndex.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::Lex {

// The clause opens with an observing verb (test, verify, investigate…), or asks to write a test.
bool isObservation(std::string_view clause);
// After "that", "ensure" or "confirm" the clause names a concrete outcome ("… is retried").
bool assertsConcreteOutcome(std::string_view clause);
// The words (`Lex::words` of a clause) cover the directive's object: every number of it and
// half of it, or three quarters of an object without numbers.
bool matchesObject(const std::vector<std::string>& words, const SemanticValidator::Directive& directive);
// The words introduce or alter the directive's object itself, or put something visible onto a
// preserved interface. Works on positions: pass `Lex::words` of the clause, in order.
bool changesStructurally(const std::vector<std::string>& words, const SemanticValidator::Directive& directive);

// A clause's words with what `changesStructurally` reads of each, made once for a clause that is
// tested against many directives, in one pass over the clause however long it is; a test then
// looks up the directive's object words rather than reading the clause again.
struct ClauseWords {
    // `Lex::words` of the clause, in order.
    std::vector<std::string> words;
    // The stem of each word, as `same` compares it.
    std::vector<std::string> stems;
    // Whether each word is one of the introduce verbs.
    std::vector<bool> introduces;
    // For each word, the position of the verb that governs it (the last introduce verb before it
    // with no phrase breaker or other verb between them, the breaker itself still governed), or
    // `StemIndex::none`.
    std::vector<std::size_t> verbs;
    // `Lex::openings` of the stems, which settles most clause and directive pairs unmade.
    std::uint64_t openingBits = 0;
    // An introduce verb governs something visible after it ("show a toast"): what the clause
    // puts onto an interface, whichever interface the directive names.
    bool showsVisible = false;
    // The stems filed with their governing verbs as marks.
    StemIndex index;

    explicit ClauseWords(std::vector<std::string> clauseWords);

    // A word of the clause is the same as the stem (of a word passed through `stem`):
    // `mentions(words, w)` for the stem of w, found without reading the clause.
    bool holds(std::string_view stem) const;
    // The share of the stems that the clause holds, as `coverage` gives it; 1 for none.
    double coverageOf(const std::vector<std::string>& wordStems) const;
};
// `matchesObject` for a clause read once and the stems of the directive's object words.
bool matchesObject(const ClauseWords& clause, const SemanticValidator::Directive& directive,
                   const std::vector<std::string>& objectStems);
// `changesStructurally` for a clause read once and the stems of a directive's object.
bool changesStructurally(const ClauseWords& clause, const std::vector<std::string>& objectStems);
// The object (as stems) names a programming or visible interface, which a clause changes by
// putting something visible onto it.
bool namesInterface(const std::vector<std::string>& objectStems);
// The first retry or attempt count in the text that contradicts the limit, as "5 retries".
std::optional<std::string> conflictingCount(std::string_view text, std::int64_t limit);
// A clause's retry and attempt counts, read once for every limit the request states.
class RetryCounts {
public:
    explicit RetryCounts(std::string_view clause);
    // What `conflictingCount` gives for the clause and the limit.
    std::optional<std::string> conflicting(std::int64_t limit) const;

private:
    struct Count {
        std::int64_t n = 0;
        std::string unit;  // lower-cased
        bool countsRetries = false;
    };
    std::vector<Count> counts_;
};
// The text with every contradicting count rewritten to agree with the limit; the rest of the
// text is kept byte for byte. The unit does not enter the result.
std::string replacingConflictingCount(std::string_view text, std::int64_t limit, std::string_view unit);

}  // namespace lumeno::Lex
