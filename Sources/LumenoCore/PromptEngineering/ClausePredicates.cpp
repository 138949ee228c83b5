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
bool conflicts(const Count& c, std::int64_t limit) {
    if (c.n == limit) return false;
    if (c.countsRetries) return true;
    return limit == std::numeric_limits<std::int64_t>::max() || c.n != limit + 1;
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

bool matchesObject(const std::vector<std::string>& words, const SemanticValidator::Directive& directive) {
    const std::vector<std::string>& object = directive.object;
    if (object.empty()) return true;
    std::vector<std::string> numeric;
    for (const std::string& entry : object) {
        std::u32string scalars = text::toUtf32(entry);
        if (std::any_of(scalars.begin(), scalars.end(), text::isNumber)) numeric.push_back(entry);
    }
    if (!numeric.empty()) return coverage(numeric, words) >= 1.0 && coverage(object, words) >= 0.5;
    return coverage(object, words) >= 0.75;
}

ClauseWords::ClauseWords(std::vector<std::string> clauseWords) : words(std::move(clauseWords)), stems(Lex::stems(words)) {
    static const std::vector<std::string> verbStems = Lex::stems(introduceVerbs());
    static const std::vector<std::string> visibleStems = Lex::stems(visibleThings());
    introduces.reserve(stems.size());
    blocks.reserve(stems.size());
    // A verb governs the words after it up to the next phrase breaker or verb, that one included.
    // Breakers compare exactly with the stems passed in, so stemmed entries such as "keeping"
    // never match while "using", "while" and "when" do.
    bool governed = false;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        RunCancellation::check();
        introduces.push_back(mentionsStem(verbStems, stems[i]));
        blocks.push_back(introduces[i] || phraseBreakers().contains(words[i]));
        // Even past a phrase breaker a verb may put something visible in place ("show a toast
        // when the login screen loads").
        if (governed && !showsVisible) showsVisible = mentionsStem(visibleStems, stems[i]);
        if (blocks[i]) governed = introduces[i];
    }
    openingBits = Lex::openings(stems);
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
    const std::vector<std::string>& w = clause.words;
    const std::vector<std::string>& ws = clause.stems;
    if (o.empty()) return false;
    // Both ways below need at least half of the object among the clause's words.
    const auto opened = std::count_if(o.begin(), o.end(), [&](const std::string& entry) {
        return (clause.openingBits & openingBit(entry)) != 0;
    });
    if (2 * static_cast<std::size_t>(opened) < o.size()) return false;
    if (std::find(clause.introduces.begin(), clause.introduces.end(), true) == clause.introduces.end()) return false;

    // The clause adds or rewrites the protected thing itself ("rename the settings screen"): a
    // verb governs the first word of the object after it, and every word of the object follows
    // it. Read from the end, so that each word is compared with the object once: a verb's
    // governed words are those read since the breaker or verb after it, and the object words
    // read so far are those after it.
    std::vector<bool> seen(o.size(), false);
    std::size_t unseen = o.size();
    bool objectWordGoverned = false;
    for (std::size_t p = w.size(); p-- > 0;) {
        RunCancellation::check();
        if (clause.blocks[p]) {
            if (clause.introduces[p] && objectWordGoverned && unseen == 0) return true;
            objectWordGoverned = false;
        }
        for (std::size_t k = 0; k < o.size(); ++k) {
            if (!sameStems(ws[p], o[k])) continue;
            objectWordGoverned = true;
            if (!seen[k]) {
                seen[k] = true;
                --unseen;
            }
        }
    }

    // Or puts something visible onto a protected interface.
    return namesInterface(o) && coverageOfStems(o, ws) >= 0.5 && clause.showsVisible;
}

std::optional<std::string> conflictingCount(std::string_view text, std::int64_t limit) {
    for (const Count& c : counts(text))
        if (conflicts(c, limit)) return std::to_string(c.n) + " " + c.unit;
    return std::nullopt;
}

std::string replacingConflictingCount(std::string_view text, std::int64_t limit, std::string_view) {
    std::string out;
    std::size_t last = 0;
    for (const Count& c : counts(text)) {
        if (!conflicts(c, limit)) continue;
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
