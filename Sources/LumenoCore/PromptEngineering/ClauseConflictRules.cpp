/*
 * Judges one clause of a plan against what the request said. RequestProfile::of reads the request
 * once into directives, word lists and stem indexes; check then reads the clause once into a
 * Markers and runs the rules over both, returning the first finding. Directive rules come first,
 * then those on exclusive words and status classes, then untested scenarios and new technologies.
 * Because an early finding hides later ones, the order of the rules is part of the result.
 */
#include "PromptEngineering/ClauseConflictRules.hpp"

#include "PromptEngineering/ClausePredicates.hpp"
#include "PromptEngineering/InventionGuard.hpp"
#include "PromptEngineering/Lex.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <map>

namespace lumeno::SemanticValidator {

namespace {

using Severity = Finding::Severity;
using Kind = Directive::Kind;
using Words = std::vector<std::string>;

const std::string dq = "\"";

const std::vector<std::string>& exclusiveWords() {
    static const std::vector<std::string> words{"only", "exclusively", "solely", "just"};
    return words;
}

// RequestProfile::of stems these and adds the request's own subjects and limit units;
// describesNewBehavior then looks for them in clauses.
const std::vector<std::string>& mechanismWords() {
    static const std::vector<std::string> words{"error",   "retry",   "attempt",   "state",   "counter",
                                                "count",   "message", "indicator", "spinner", "status"};
    return words;
}

bool isExclusive(const std::string& word) {
    return std::find(exclusiveWords().begin(), exclusiveWords().end(), word) != exclusiveWords().end();
}

// "e.g." stands outside the group because no word boundary follows its last period when a space
// comes next.
bool isHedged(std::string_view clause) {
    static const text::Regex hedge(
        "(?i)\\b(?:consider|optional(?:ly)?|could|may|might|perhaps|possibly|if needed|if appropriate|for example|"
        "for instance|such as|can also|you can)\\b|e\\.g\\.");
    return hedge.matches(clause);
}

// One numeric character anywhere is enough, so "5xx" counts as well as "5".
bool hasNumber(const std::string& word) {
    std::u32string cps = text::toUtf32(word);
    return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return text::isNumber(c); });
}

// What the rules read of one clause, made once for all the request's directives: a request of
// thousands of rules is held against a long line of the model's plan without reading the line
// again for each rule.
struct Markers {
    // Position i here and in read.stems must mean the same word: check finds a word in this list
    // and takes its stem from the other.
    Words words;
    bool negated;
    bool observation;
    bool hedged;
    Lex::ClauseWords read;
    // Where the words that name the machinery of a behaviour stand, read when first needed.
    std::optional<std::vector<std::size_t>> mechanisms = std::nullopt;
    std::optional<Lex::RetryCounts> counts = std::nullopt;
    std::map<std::int64_t, std::optional<std::string>> conflicting = {};

    // Members are initialised in the order they are declared, so words is copied before read takes
    // clauseWords by move. Declaring read above words would leave words with a moved-from list.
    Markers(std::string_view clause, Words clauseWords)
        : words(clauseWords),
          negated(carriesMarker(clause)),
          observation(Lex::isObservation(clause)),
          hedged(isHedged(clause)),
          read(std::move(clauseWords)) {}

    // Gives positions in ascending order, which describesNewBehavior relies on. The profile is not
    // part of what is cached, so one Markers must stay with one profile.
    const std::vector<std::size_t>& mechanismWords(const RequestProfile& profile) {
        if (!mechanisms) {
            mechanisms.emplace();
            for (std::size_t i = 0; i < read.stems.size(); ++i)
                if (Lex::mentionsStem(profile.mechanismComparands, read.stems[i])) mechanisms->push_back(i);
        }
        return *mechanisms;
    }

    // Answers are kept by limit alone, so the clause passed must be the one this Markers was built
    // from. An entry holding no text means "no conflict", and the added flag tells it from a limit
    // not yet asked about. The returned reference stays valid when further limits are added, as
    // map nodes do not move.
    const std::optional<std::string>& conflictingCount(std::string_view clause, std::int64_t limit) {
        if (!counts) counts.emplace(clause);
        auto [at, added] = conflicting.try_emplace(limit);
        if (added) at->second = counts->conflicting(limit);
        return at->second;
    }
};

// The clause talks about a behaviour of the kept object (its error, retry, state…) rather than
// merely naming it: the first mechanism word stands after the earliest object word.
bool describesNewBehavior(Markers& m, const Words& objectStems, const RequestProfile& profile) {
    // Every word of the object must be in the clause; a partial mention is not enough.
    if (m.read.coverageOf(objectStems) < 1) return false;
    std::size_t anchor = Lex::StemIndex::none;
    for (const std::string& objectStem : objectStems) anchor = std::min(anchor, m.read.index.find(objectStem).first);
    if (anchor == Lex::StemIndex::none) return false;
    for (const std::size_t i : m.mechanismWords(profile)) {
        // Mechanism words that belong to the object itself are passed over, and the first other
        // one decides alone. For the object "login screen", "login screen shows an error"
        // describes new behavior, while in "show an error on the login screen" the word "error"
        // comes too early.
        if (Lex::mentionsStem(objectStems, m.read.stems[i])) continue;
        return i > anchor;
    }
    return false;
}

// The index d picks the directive and also its entries in verbStems and objectStems, so the three
// lists must run in parallel.
std::optional<Finding> directiveRule(std::size_t d, std::string_view clause, Markers& m, ListKind kind,
                                     const RequestProfile& profile) {
    const Directive& directive = profile.directives[d];
    const Words& objectStems = profile.objectStems[d];
    switch (directive.kind) {
    case Kind::prohibit:
        // A negated clause is taken as repeating the ban. The check for an empty object matters
        // because matchesObject accepts one, which would let the verb alone trigger a removal.
        if (!m.negated && !directive.verb.empty() && !directive.object.empty() && m.read.holds(profile.verbStems[d]) &&
            Lex::matchesObject(m.read, directive, objectStems))
            return Finding{Severity::remove, "contradicts " + dq + directive.clause + dq, {}};
        return std::nullopt;
    case Kind::preserve:
        if (m.negated || directive.object.empty()) return std::nullopt;
        // Clauses that only test or observe may name the kept object here, but in the outcome
        // lists they still face the new-behavior test below.
        if (!m.observation && Lex::changesStructurally(m.read, objectStems))
            return Finding{Severity::remove,
                           "changes something the request says to keep (" + dq + directive.clause + dq + ")", {}};
        if (isOutcome(kind) && describesNewBehavior(m, objectStems, profile))
            return Finding{Severity::remove,
                           "describes new behavior for something the request says to keep (" + dq + directive.clause +
                               dq + ")",
                           {}};
        return std::nullopt;
    case Kind::limit: {
        // A retry count is rewritten even in a negated clause: "don't retry more than 5 times" is as wrong.
        if (!directive.limit || !Lex::same(Lex::stem(directive.unit), "retry")) return std::nullopt;
        // With a limit of 3 retries, "retry 5 times" conflicts and becomes "retry 3 times". "4
        // attempts" agrees, since attempts are one more than retries, and "5 attempts" becomes "4
        // attempts".
        const std::optional<std::string>& used = m.conflictingCount(clause, *directive.limit);
        if (!used) return std::nullopt;
        return Finding{Severity::rewrite,
                       "used " + *used + " where the request limits it to " + std::to_string(*directive.limit) + " " +
                           directive.unit,
                       Lex::replacingConflictingCount(clause, *directive.limit, directive.unit)};
    }
    }
    return std::nullopt;
}

// Some word of the clause is the same as some word the index holds.
bool holdsAny(const Markers& m, const Lex::StemIndex& index) {
    return std::any_of(m.read.stems.begin(), m.read.stems.end(), [&](const std::string& s) { return index.find(s).found(); });
}

std::optional<Finding> untestedScenarioRule(std::string_view clause, const Markers& m, ListKind kind,
                                            const RequestProfile& profile) {
    if (m.negated) return std::nullopt;
    // A clause that repeats one of the request's numbers is taken to rest on something the request
    // stated.
    if (!profile.numericRequestWords.empty() && holdsAny(m, *profile.numericWordIndex)) return std::nullopt;
    auto scenario = std::find_if(profile.openScenarios.begin(), profile.openScenarios.end(), [&](const Scenario& s) {
        // Coverage is a fraction in floating point; the threshold stands for "all words of the
        // name" without testing for exact equality.
        return m.read.coverageOf(Lex::stems(Lex::content(s.name))) >= 0.99;
    });
    if (scenario == profile.openScenarios.end()) return std::nullopt;
    // What counts as prescribing depends on the list. In outcome lists an observing clause passes;
    // elsewhere a testing clause is held only if it asserts a concrete outcome after a word such
    // as "that" or "ensure", and other clauses if they prescribe at all.
    bool fires = isOutcome(kind) ? Lex::prescribes(m.words, true) && !Lex::observes(m.words)
                 : m.observation ? Lex::assertsConcreteOutcome(clause)
                                 : Lex::prescribes(m.words, false);
    if (!fires) return std::nullopt;
    return Finding{Severity::remove,
                   "prescribes an outcome for the " + dq + scenario->name + dq + " case, which the request only asks to test",
                   {}};
}

std::optional<Finding> technologyRule(std::string_view clause, const RequestProfile& profile) {
    std::vector<std::string> introduced;
    // Names are compared in lower case, as knownTechnologies stores them, and all unknown ones are
    // gathered so that the reason lists them together.
    for (auto& name : RequestAnalysis::technologies(text::lower(clause)))
        if (!profile.knownTechnologies.contains(text::lower(name))) introduced.push_back(std::move(name));
    if (introduced.empty()) return std::nullopt;
    return Finding{Severity::remove,
                   "introduces " + text::join(introduced, ", ") + ", which neither the request nor the workspace mentions",
                   {}};
}

}  // namespace

// One match anywhere marks the whole clause, and the prohibit, preserve and scenario rules then
// let it pass. The retry limit and technology rules do not look at the mark.
bool carriesMarker(std::string_view clause) {
    static const text::Regex negation(
        "(?i)\\b(?:not|never|no|cannot|cant|can't|without|avoid|unchanged|preserve[sd]?|keep|kept|remain[s]?|"
        "stay[s]?|still|intact|continues?|non|except|excluding|besides|skip(?:s|ping)?)\\b|n['\u2019]t\\b|"
        "as before|as is|other than|rather than|instead of");
    return negation.matches(clause);
}

bool isOutcome(ListKind kind) {
    return kind == ListKind::requirement || kind == ListKind::criterion || kind == ListKind::constraint;
}

// Profiles should be made here: check dereferences the three optional indexes without testing
// them. The indexes are built last, from finished lists, so a word added to a list after that
// point would not be found.
RequestProfile RequestProfile::of(const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context) {
    RequestProfile p;
    p.requestText = analysis.searchText();
    p.directives = SemanticValidator::directives(p.requestText);
    p.requestWords = Lex::words(p.requestText);

    p.failureSubject = SemanticValidator::failureSubject(p.requestText);
    p.addedSubject = requestedAddition(p.requestText);

    // Prohibited verbs, the added subject and limit units make a clause speak of a directive.
    // Preserve directives add nothing, so naming a kept object does not by itself open the
    // exclusive-word rules in check.
    for (const auto& d : p.directives)
        if (d.kind == Kind::prohibit) p.directiveTerms.push_back(d.verb);
    if (p.addedSubject) p.directiveTerms.push_back(Lex::stem(*p.addedSubject));
    for (const auto& d : p.directives)
        if (d.kind == Kind::limit) p.directiveTerms.push_back(Lex::stem(d.unit));

    // The set merges repeats, such as a limit unit of "retry" and the same word in mechanismWords.
    std::set<std::string> stems;
    if (p.addedSubject) stems.insert(Lex::stem(*p.addedSubject));
    if (p.failureSubject) stems.insert(Lex::stem(*p.failureSubject));
    for (const auto& d : p.directives)
        if (d.kind == Kind::limit) stems.insert(Lex::stem(d.unit));
    for (const auto& word : mechanismWords()) stems.insert(Lex::stem(word));
    p.mechanismStems.assign(stems.begin(), stems.end());

    for (auto& word : Lex::content(p.requestText))
        if (hasNumber(word)) p.numericRequestWords.push_back(std::move(word));
    for (auto& scenario : testScenarios(p.requestText))
        if (!scenario.outcomeStated) p.openScenarios.push_back(std::move(scenario));

    const auto sources = InventionGuard::sources(analysis, context.value_or(RetrievedContext{}));
    // The line breaks keep the end of one source from running into the start of the next and
    // forming a false name.
    for (const auto& name : RequestAnalysis::technologies(p.requestText + "\n" + text::join(sources, "\n")))
        p.knownTechnologies.insert(text::lower(name));

    // One entry for each directive, even when its verb or object is empty; skipping one would
    // shift the rest against the index directiveRule uses.
    for (const Directive& d : p.directives) {
        p.verbStems.push_back(Lex::stem(d.verb));
        p.objectStems.push_back(Lex::stems(d.object));
    }
    p.mechanismComparands = Lex::stems(p.mechanismStems);
    p.requestWordSet.insert(p.requestWords.begin(), p.requestWords.end());
    p.requestIsExclusive = std::any_of(p.requestWords.begin(), p.requestWords.end(), isExclusive);
    p.requestWordIndex.emplace(Lex::stems(p.requestWords), std::vector<std::size_t>{});
    p.numericWordIndex.emplace(Lex::stems(p.numericRequestWords), std::vector<std::size_t>{});
    p.directiveTermIndex.emplace(Lex::stems(p.directiveTerms), std::vector<std::size_t>{});
    return p;
}

std::optional<Finding> check(const RequestProfile& profile, std::string_view clause, ListKind kind) {
    Markers m(clause, Lex::words(clause));

    // The first directive that objects settles the clause, so a rewritten retry count is returned
    // without the later rules having seen the clause.
    for (std::size_t d = 0; d < profile.directives.size(); ++d)
        if (auto finding = directiveRule(d, clause, m, kind, profile)) return finding;

    const bool speaksOfDirective = holdsAny(m, *profile.directiveTermIndex);
    // A hedged suggestion such as "consider retrying only on 5xx" skips this block but still goes
    // through the scenario and technology rules.
    if (speaksOfDirective && !(m.hedged && kind == ListKind::suggestion)) {
        // Exclusive conditions ("only on 5xx") narrow a behaviour beyond what the request said.
        std::vector<std::string> newClasses;
        for (auto& status : Lex::statusClasses(clause))
            if (!profile.requestWordSet.contains(status)) newClasses.push_back(std::move(status));
        auto exclusive = std::find_if(m.words.begin(), m.words.end(), isExclusive);
        if (exclusive != m.words.end()) {
            if (!newClasses.empty())
                return Finding{Severity::remove,
                               "narrows the behavior to " + text::join(newClasses, ", ") + ", which the request did not say",
                               {}};
            // An exclusive clause that leaves out the reported failure would shut it out: if the
            // request is about "timeout", "retry only on connection loss" is removed.
            if (profile.failureSubject && !m.observation && !m.read.holds(Lex::stem(*profile.failureSubject)))
                return Finding{Severity::remove,
                               "restricts the behavior without covering " + dq + *profile.failureSubject + dq +
                                   ", which the request is about",
                               {}};
            // Catches a trailing "only", as in "retry on timeout only", where no words follow for
            // the novelty test below. The list cannot be empty here because an exclusive word was
            // found.
            if (isOutcome(kind) && !m.negated && isExclusive(m.words.back()) && !profile.requestIsExclusive)
                return Finding{Severity::remove,
                               "turns a reported condition into an exclusive rule the request did not state", {}};
            if (isOutcome(kind) && !m.negated) {
                std::vector<std::string> novel;
                // Looks only behind the first exclusive word and stops at three finds, enough for
                // the reason. If the request has "uploads" but not "charging", "only charging
                // uploads" yields just "charging".
                for (auto word = exclusive + 1; word != m.words.end() && novel.size() < 3; ++word) {
                    const std::string& wordStem = m.read.stems[static_cast<std::size_t>(word - m.words.begin())];
                    if (!Lex::stop().contains(*word) && text::length(*word) >= 3 &&
                        !profile.requestWordIndex->find(wordStem).found())
                        novel.push_back(*word);
                }
                if (!novel.empty())
                    return Finding{Severity::demote,
                                   "adds an exclusive condition (" + text::join(novel, ", ") +
                                       ") that the request did not give",
                                   {}};
            }
        }
        // A status rule the request never gave: offered as a suggestion unless the clause excludes it.
        if (isOutcome(kind) && !newClasses.empty()) {
            // No exclusive word is present here, since one together with a new status class has
            // already returned above.
            if (!m.negated)
                return Finding{Severity::demote,
                               "states a rule for " + text::join(newClasses, ", ") + " that the request did not give",
                               {}};
            // The scenario rule passes every negated clause, so going straight to the technology
            // rule loses nothing.
            return technologyRule(clause, profile);
        }
    }

    if (auto finding = untestedScenarioRule(clause, m, kind, profile)) return finding;
    return technologyRule(clause, profile);
}

}  // namespace lumeno::SemanticValidator
