#include "PromptEngineering/ClausePredicates.hpp"

#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <limits>

namespace lumeno::Lex {

namespace {

// One retry or attempt count found in a text.
struct Count {
    text::Match match;
    std::int64_t n = 0;
    std::string unit;  // lower-cased
    bool countsRetries = false;
};

std::vector<Count> counts(std::string_view text) {
    static const text::Regex pattern("(?i)\\b(\\d+)\\s*(retries|retry|attempts?|tries|times)\\b");
    std::vector<Count> out;
    bool mentionsRetry = false;
    bool looked = false;
    for (text::Match& m : pattern.allMatches(text)) {
        auto n = text::parseInt(m.group(1));
        if (!n) continue;  // a number that does not fit counts nothing
        std::string unit = text::lower(m.group(2));
        if (!looked) {
            mentionsRetry = text::contains(text::lower(text), "retr");
            looked = true;
        }
        bool retries = text::startsWith(unit, "retr") || (unit == "times" && mentionsRetry);
        out.push_back({std::move(m), *n, std::move(unit), retries});
    }
    return out;
}

// Attempts are one more than retries. A limit at the very top of the integer range has no
// successor any count could equal, so only the limit itself agrees with it.
bool conflicts(std::int64_t n, bool countsRetries, std::int64_t limit) {
    if (n == limit) return false;
    if (countsRetries) return true;
    return limit == std::numeric_limits<std::int64_t>::max() || n != limit + 1;
}

// limit + 1 in decimal, written without overflowing.
std::string successorText(std::int64_t limit) {
    if (limit == std::numeric_limits<std::int64_t>::max())
        return std::to_string(static_cast<std::uint64_t>(limit) + 1);
    return std::to_string(limit + 1);
}

}  // namespace

bool isObservation(std::string_view clause) {
    static const std::vector<std::string> fillerStems = [] {
        std::vector<std::string> out;
        for (const char* w : {"then", "also", "first", "finally", "next", "and", "please", "now", "additionally", "plus"})
            out.push_back(stem(w));
        return out;
    }();
    static const std::vector<std::string> writeVerbs{"add", "write", "create", "extend", "ensure", "make", "include", "cover"};
    static const std::vector<std::string> testNouns{"test", "spec", "coverage", "assertion", "scenario", "unit"};

    std::vector<std::string> w;
    for (std::string& word : words(clause))
        if (std::find(fillerStems.begin(), fillerStems.end(), word) == fillerStems.end()) w.push_back(std::move(word));
    if (w.empty()) return false;
    if (mentions(observeLeads(), w[0])) return true;
    if (!mentions(writeVerbs, w[0])) return false;
    for (std::size_t k = 1; k <= 5 && k < w.size(); ++k)
        if (mentions(testNouns, w[k])) return true;
    return false;
}

bool assertsConcreteOutcome(std::string_view clause) {
    static const text::Regex trigger("\\b(?:that|to ensure|ensuring|ensure|confirm(?:ing)?|so that)\\b(.*)$", true);
    auto m = trigger.firstMatch(clause);
    if (!m) return false;
    for (const std::string& word : words(m->group(1)))
        if (mentions(concreteOutcomeWords(), word)) return true;
    return false;
}

namespace {

// Every number of the object and half of it, or three quarters of an object without numbers;
// `covered(k)` says whether the clause holds the object's k-th word.
template <typename Covered>
bool coversObject(const std::vector<std::string>& object, Covered covered) {
    if (object.empty()) return true;
    std::size_t numbers = 0, numbersCovered = 0, wordsCovered = 0;
    for (std::size_t k = 0; k < object.size(); ++k) {
        const std::u32string scalars = text::toUtf32(object[k]);
        const bool number = std::any_of(scalars.begin(), scalars.end(), text::isNumber);
        const bool held = covered(k);
        numbers += number;
        numbersCovered += number && held;
        wordsCovered += held;
    }
    const auto share = [](std::size_t part, std::size_t whole) {
        return static_cast<double>(part) / static_cast<double>(whole);
    };
    if (numbers > 0) return share(numbersCovered, numbers) >= 1.0 && share(wordsCovered, object.size()) >= 0.5;
    return share(wordsCovered, object.size()) >= 0.75;
}

}  // namespace

bool matchesObject(const std::vector<std::string>& words, const SemanticValidator::Directive& directive) {
    const std::vector<std::string> wordStems = stems(words);
    return coversObject(directive.object,
                        [&](std::size_t k) { return mentionsStem(wordStems, stem(directive.object[k])); });
}

bool matchesObject(const ClauseWords& clause, const SemanticValidator::Directive& directive,
                   const std::vector<std::string>& objectStems) {
    return coversObject(directive.object, [&](std::size_t k) { return clause.holds(objectStems[k]); });
}

namespace {

// What a verb governs: the words after it up to the next phrase breaker or verb, that one
// included. Breakers compare exactly with the stems passed in, so stemmed entries such as
// "keeping" never match while "using", "while" and "when" do. Each governed word is marked with
// the position of its verb.
std::vector<std::size_t> governingVerbs(const std::vector<std::string>& words, const std::vector<bool>& introduces) {
    std::vector<std::size_t> verbs(words.size(), StemIndex::none);
    std::size_t governor = StemIndex::none;
    for (std::size_t i = 0; i < words.size(); ++i) {
        RunCancellation::check();
        verbs[i] = governor;
        if (introduces[i] || phraseBreakers().contains(words[i])) governor = introduces[i] ? i : StemIndex::none;
    }
    return verbs;
}

std::vector<bool> introducing(const std::vector<std::string>& stems) {
    static const std::vector<std::string> verbStems = Lex::stems(introduceVerbs());
    std::vector<bool> out;
    out.reserve(stems.size());
    for (const std::string& s : stems) {
        RunCancellation::check();
        out.push_back(mentionsStem(verbStems, s));
    }
    return out;
}

bool showsSomething(const std::vector<std::string>& stems, const std::vector<std::size_t>& verbs) {
    static const std::vector<std::string> visibleStems = Lex::stems(visibleThings());
    for (std::size_t i = 0; i < stems.size(); ++i) {
        RunCancellation::check();
        // Even past a phrase breaker a verb may put something visible in place ("show a toast
        // when the login screen loads").
        if (verbs[i] != StemIndex::none && mentionsStem(visibleStems, stems[i])) return true;
    }
    return false;
}

}  // namespace

ClauseWords::ClauseWords(std::vector<std::string> clauseWords)
    : words(std::move(clauseWords)),
      stems(Lex::stems(words)),
      introduces(introducing(stems)),
      verbs(governingVerbs(words, introduces)),
      openingBits(Lex::openings(stems)),
      showsVisible(showsSomething(stems, verbs)),
      index(stems, verbs) {}

bool ClauseWords::holds(std::string_view stem) const { return index.find(stem).found(); }

double ClauseWords::coverageOf(const std::vector<std::string>& wordStems) const {
    if (wordStems.empty()) return 1.0;
    const auto held = std::count_if(wordStems.begin(), wordStems.end(), [&](const std::string& w) { return holds(w); });
    return static_cast<double>(held) / static_cast<double>(wordStems.size());
}

bool namesInterface(const std::vector<std::string>& objectStems) {
    static const std::vector<std::string> interfaceStems = Lex::stems(interfaceWords());
    return std::any_of(objectStems.begin(), objectStems.end(),
                       [](const std::string& entry) { return mentionsStem(interfaceStems, entry); });
}

bool changesStructurally(const std::vector<std::string>& words, const SemanticValidator::Directive& directive) {
    return changesStructurally(ClauseWords(words), Lex::stems(directive.object));
}

bool changesStructurally(const ClauseWords& clause, const std::vector<std::string>& o) {
    RunCancellation::check();
    if (o.empty()) return false;
    // Both ways below need at least half of the object among the clause's words.
    const auto opened = std::count_if(o.begin(), o.end(), [&](const std::string& entry) {
        return (clause.openingBits & openingBit(entry)) != 0;
    });
    if (2 * static_cast<std::size_t>(opened) < o.size()) return false;
    if (std::find(clause.introduces.begin(), clause.introduces.end(), true) == clause.introduces.end()) return false;

    // The clause adds or rewrites the protected thing itself ("rename the settings screen"): a
    // verb governs the first word of the object after it, and every word of the object follows
    // it. The earliest governed object word has the earliest verb, which is the one to test:
    // each object word must still stand somewhere after it.
    std::size_t matched = 0;
    std::size_t earliestVerb = StemIndex::none;
    std::size_t soonestLast = StemIndex::none;
    for (const std::string& entry : o) {
        const StemIndex::Found found = clause.index.find(entry);
        if (!found.found()) continue;
        ++matched;
        earliestVerb = std::min(earliestVerb, found.leastMark);
        soonestLast = std::min(soonestLast, found.last);
    }
    if (matched == o.size() && earliestVerb != StemIndex::none && earliestVerb < soonestLast) return true;

    // Or puts something visible onto a protected interface.
    return namesInterface(o) && static_cast<double>(matched) / static_cast<double>(o.size()) >= 0.5 &&
           clause.showsVisible;
}

RetryCounts::RetryCounts(std::string_view clause) {
    for (const auto& c : counts(clause)) counts_.push_back({c.n, c.unit, c.countsRetries});
}

std::optional<std::string> RetryCounts::conflicting(std::int64_t limit) const {
    for (const Count& c : counts_)
        if (conflicts(c.n, c.countsRetries, limit)) return std::to_string(c.n) + " " + c.unit;
    return std::nullopt;
}

std::optional<std::string> conflictingCount(std::string_view text, std::int64_t limit) {
    return RetryCounts(text).conflicting(limit);
}

std::string replacingConflictingCount(std::string_view text, std::int64_t limit, std::string_view) {
    std::string out;
    std::size_t last = 0;
    for (const Count& c : counts(text)) {
        if (!conflicts(c.n, c.countsRetries, limit)) continue;
        out.append(text.substr(last, c.match.start - last));
        if (c.unit == "times")
            out += std::to_string(limit) + " times";
        else if (text::startsWith(c.unit, "retr"))
            out += std::to_string(limit) + (limit == 1 ? " retry" : " retries");
        else
            out += successorText(limit) + " " + c.unit;
        last = c.match.end;
    }
    out.append(text.substr(last));
    return out;
}

}  // namespace lumeno::Lex
