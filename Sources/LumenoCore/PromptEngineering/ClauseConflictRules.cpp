#include "PromptEngineering/ClauseConflictRules.hpp"

#include "PromptEngineering/ClausePredicates.hpp"
#include "PromptEngineering/InventionGuard.hpp"
#include "PromptEngineering/Lex.hpp"
#include "Text/Text.hpp"

#include <algorithm>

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

const std::vector<std::string>& mechanismWords() {
    static const std::vector<std::string> words{"error",   "retry",   "attempt",   "state",   "counter",
                                                "count",   "message", "indicator", "spinner", "status"};
    return words;
}

bool isExclusive(const std::string& word) {
    return std::find(exclusiveWords().begin(), exclusiveWords().end(), word) != exclusiveWords().end();
}

bool isHedged(std::string_view clause) {
    static const text::Regex hedge(
        "(?i)\\b(?:consider|optional(?:ly)?|could|may|might|perhaps|possibly|if needed|if appropriate|for example|"
        "for instance|such as|can also|you can)\\b|e\\.g\\.");
    return hedge.matches(clause);
}

bool sameAsAny(const std::string& word, const Words& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& other) { return Lex::same(word, other); });
}

bool hasNumber(const std::string& word) {
    std::u32string cps = text::toUtf32(word);
    return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return text::isNumber(c); });
}

// The clause talks about a behaviour of the kept object (its error, retry, state…) rather than
// merely naming it: the first mechanism word stands after the earliest object word.
bool describesNewBehavior(const Words& words, const Directive& directive, const RequestProfile& profile) {
    if (Lex::coverage(directive.object, words) < 1) return false;
    std::optional<std::size_t> anchor;
    for (const auto& objectWord : directive.object) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (!Lex::same(words[i], objectWord)) continue;
            if (!anchor || i < *anchor) anchor = i;
            break;
        }
    }
    if (!anchor) return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!sameAsAny(words[i], profile.mechanismStems) || sameAsAny(words[i], directive.object)) continue;
        return i > *anchor;
    }
    return false;
}

struct Markers {
    Words words;
    bool negated;
    bool observation;
    bool hedged;
    // The clause read for the structural test, once for all the request's rules.
    std::optional<Lex::ClauseWords> read = std::nullopt;

    const Lex::ClauseWords& clauseWords() {
        if (!read) read.emplace(words);
        return *read;
    }
};

std::optional<Finding> directiveRule(const Directive& directive, std::string_view clause, Markers& m, ListKind kind,
                                     const RequestProfile& profile) {
    switch (directive.kind) {
    case Kind::prohibit:
        if (!m.negated && !directive.verb.empty() && !directive.object.empty() &&
            Lex::mentions(m.words, directive.verb) && Lex::matchesObject(m.words, directive))
            return Finding{Severity::remove, "contradicts " + dq + directive.clause + dq, {}};
        return std::nullopt;
    case Kind::preserve:
        if (m.negated || directive.object.empty()) return std::nullopt;
        if (!m.observation && Lex::changesStructurally(m.clauseWords(), Lex::stems(directive.object)))
            return Finding{Severity::remove,
                           "changes something the request says to keep (" + dq + directive.clause + dq + ")", {}};
        if (isOutcome(kind) && describesNewBehavior(m.words, directive, profile))
            return Finding{Severity::remove,
                           "describes new behavior for something the request says to keep (" + dq + directive.clause +
                               dq + ")",
                           {}};
        return std::nullopt;
    case Kind::limit: {
        // A retry count is rewritten even in a negated clause: "don't retry more than 5 times" is as wrong.
        if (!directive.limit || !Lex::same(Lex::stem(directive.unit), "retry")) return std::nullopt;
        std::optional<std::string> used = Lex::conflictingCount(clause, *directive.limit);
        if (!used) return std::nullopt;
        return Finding{Severity::rewrite,
                       "used " + *used + " where the request limits it to " + std::to_string(*directive.limit) + " " +
                           directive.unit,
                       Lex::replacingConflictingCount(clause, *directive.limit, directive.unit)};
    }
    }
    return std::nullopt;
}

std::optional<Finding> untestedScenarioRule(std::string_view clause, const Markers& m, ListKind kind,
                                            const RequestProfile& profile) {
    if (m.negated) return std::nullopt;
    if (!profile.numericRequestWords.empty() && Lex::coverage(profile.numericRequestWords, m.words) > 0)
        return std::nullopt;
    auto scenario = std::find_if(profile.openScenarios.begin(), profile.openScenarios.end(), [&](const Scenario& s) {
        return Lex::coverage(Lex::content(s.name), m.words) >= 0.99;
    });
    if (scenario == profile.openScenarios.end()) return std::nullopt;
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
    for (auto& name : RequestAnalysis::technologies(text::lower(clause)))
        if (!profile.knownTechnologies.contains(text::lower(name))) introduced.push_back(std::move(name));
    if (introduced.empty()) return std::nullopt;
    return Finding{Severity::remove,
                   "introduces " + text::join(introduced, ", ") + ", which neither the request nor the workspace mentions",
                   {}};
}

}  // namespace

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

RequestProfile RequestProfile::of(const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context) {
    RequestProfile p;
    p.requestText = analysis.searchText();
    p.directives = SemanticValidator::directives(p.requestText);
    p.requestWords = Lex::words(p.requestText);

    p.failureSubject = SemanticValidator::failureSubject(p.requestText);
    p.addedSubject = requestedAddition(p.requestText);

    for (const auto& d : p.directives)
        if (d.kind == Kind::prohibit) p.directiveTerms.push_back(d.verb);
    if (p.addedSubject) p.directiveTerms.push_back(Lex::stem(*p.addedSubject));
    for (const auto& d : p.directives)
        if (d.kind == Kind::limit) p.directiveTerms.push_back(Lex::stem(d.unit));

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
    for (const auto& name : RequestAnalysis::technologies(p.requestText + "\n" + text::join(sources, "\n")))
        p.knownTechnologies.insert(text::lower(name));
    return p;
}

std::optional<Finding> check(const RequestProfile& profile, std::string_view clause, ListKind kind) {
    Markers m{Lex::words(clause), carriesMarker(clause), Lex::isObservation(clause), isHedged(clause)};

    for (const auto& directive : profile.directives)
        if (auto finding = directiveRule(directive, clause, m, kind, profile)) return finding;

    bool speaksOfDirective = std::any_of(profile.directiveTerms.begin(), profile.directiveTerms.end(),
                                         [&](const std::string& term) { return Lex::mentions(m.words, term); });
    if (speaksOfDirective && !(m.hedged && kind == ListKind::suggestion)) {
        // Exclusive conditions ("only on 5xx") narrow a behaviour beyond what the request said.
        std::vector<std::string> newClasses;
        for (auto& status : Lex::statusClasses(clause))
            if (std::find(profile.requestWords.begin(), profile.requestWords.end(), status) == profile.requestWords.end())
                newClasses.push_back(std::move(status));
        auto exclusive = std::find_if(m.words.begin(), m.words.end(), isExclusive);
        if (exclusive != m.words.end()) {
            if (!newClasses.empty())
                return Finding{Severity::remove,
                               "narrows the behavior to " + text::join(newClasses, ", ") + ", which the request did not say",
                               {}};
            if (profile.failureSubject && !m.observation && !Lex::mentions(m.words, *profile.failureSubject))
                return Finding{Severity::remove,
                               "restricts the behavior without covering " + dq + *profile.failureSubject + dq +
                                   ", which the request is about",
                               {}};
            const bool requestIsExclusive =
                std::any_of(profile.requestWords.begin(), profile.requestWords.end(), isExclusive);
            if (isOutcome(kind) && !m.negated && isExclusive(m.words.back()) && !requestIsExclusive)
                return Finding{Severity::remove,
                               "turns a reported condition into an exclusive rule the request did not state", {}};
            if (isOutcome(kind) && !m.negated) {
                std::vector<std::string> novel;
                for (auto word = exclusive + 1; word != m.words.end() && novel.size() < 3; ++word)
                    if (!Lex::stop().contains(*word) && text::length(*word) >= 3 && !sameAsAny(*word, profile.requestWords))
                        novel.push_back(*word);
                if (!novel.empty())
                    return Finding{Severity::demote,
                                   "adds an exclusive condition (" + text::join(novel, ", ") +
                                       ") that the request did not give",
                                   {}};
            }
        }
        // A status rule the request never gave: offered as a suggestion unless the clause excludes it.
        if (isOutcome(kind) && !newClasses.empty()) {
            if (!m.negated)
                return Finding{Severity::demote,
                               "states a rule for " + text::join(newClasses, ", ") + " that the request did not give",
                               {}};
            return technologyRule(clause, profile);
        }
    }

    if (auto finding = untestedScenarioRule(clause, m, kind, profile)) return finding;
    return technologyRule(clause, profile);
}

}  // namespace lumeno::SemanticValidator
