// The remedy half of the repair rules: which steps prescribe a fix the user never asked for,
// how they are taken out of the plan, and which of them come back as hypotheses.

#include "PromptEngineering/RepairRules.hpp"

#include "PromptEngineering/Lex.hpp"
#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace lumeno::PromptQuality::RepairRules {

namespace {

// The same verbs are spelled out again in the patterns of hasUnrequestedRemedy, which leaves out
// "use", and hypothesisCandidates, which adds "regularly". A new verb has to be added in all three
// places to be handled alike.
const std::vector<std::string>& remedyVerbs() {
    static const std::vector<std::string> words{
        "add",     "integrate", "introduce", "enforce", "replace", "enable", "implement", "encrypt", "update",
        "upgrade", "adopt",     "migrate",   "use",     "configure", "cache", "index",    "rebuild", "reindex",
        "create",  "install",   "switch",    "parallelize", "batch", "adjust", "tune",    "optimize", "optimise",
    };
    return words;
}

// Lex::words yields stems, so a listed word also counts in its stemmed form ("needed" → "need").
bool listed(const std::string& word, const std::vector<std::string>& list) {
    // Only the list entry is stemmed, not the word, so callers pass words that are already stems.
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return word == entry || word == Lex::stem(entry); });
}

// Words that carry no object of their own; explicitlyRequested skips them, so the request need not
// contain them.
const std::vector<std::string>& fillerWords() {
    static const std::vector<std::string> words{"a",  "an", "the", "to", "for",     "and",  "with", "only", "if",
                                                "when", "in", "on", "of", "between", "from", "by",   "as",   "needed"};
    return words;
}

double cov(std::string_view x, std::string_view y) { return PromptOptimizer::groundedWordCoverage(x, y); }

}  // namespace

// True as soon as one figure with a unit, such as "200 ms" or "1.5 seconds", is absent from the
// support text. The match is looked up as written apart from case, so "200ms" is not backed by
// "200 ms". Text without such figures gives false.
bool unsupportedMetric(std::string_view text, std::string_view supportText) {
    static const text::Regex metric("(?i)\\b\\d+(?:[.\u2013-]\\d+)?\\s*(?:ms|milliseconds?|seconds?|fps|%)");
    for (const text::Match& m : metric.allMatches(text))
        if (!text::containsCaseInsensitive(supportText, m.text)) return true;
    return false;
}

bool isFixStep(std::string_view text) { return text::matches(text, fixPattern); }

// A step that opens with "use" plus a means of observing, such as "Use query plans to find the
// slow read", gathers evidence, so it does not count as a prescription even when the pattern
// matches.
bool prescribes(std::string_view text, std::string_view pattern) {
    return text::matches(text, pattern) &&
           !text::matches(text, "(?i)^use\\s+(?:profil(?:e|ing)|logs?|query plans?|metrics?|measurements?|tests?|"
                                "traces?|the existing code|the current implementation)\\b");
}

// Splits the text into its leading remedy verbs and the words after them. One of those verbs must
// occur in the request, and so must every remaining word that is not a filler. "Add a retry
// button" passes for "please add a retry button here", but "Add a retry dialog" fails on "dialog".
// Text that does not begin with a remedy verb gives false.
bool explicitlyRequested(std::string_view text, std::string_view searchText) {
    const std::vector<std::string> words = Lex::words(text);
    std::size_t leading = 0;
    while (leading < words.size() && std::any_of(remedyVerbs().begin(), remedyVerbs().end(), [&](const std::string& v) {
               return Lex::same(words[leading], v);
           }))
        ++leading;
    if (leading == 0) return false;

    const std::vector<std::string> requestWordList = Lex::words(searchText);
    const std::set<std::string> requestWords(requestWordList.begin(), requestWordList.end());
    // One requested verb is enough, and it need not stand next to the object in the request. Verbs
    // are compared through Lex::same, object words by exact stem.
    const bool verbRequested = std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(leading),
                                           [&](const std::string& verb) {
                                               return std::any_of(requestWords.begin(), requestWords.end(),
                                                                  [&](const std::string& r) { return Lex::same(verb, r); });
                                           });
    if (!verbRequested) return false;

    std::set<std::string> objectWords;
    for (std::size_t i = leading; i < words.size(); ++i)
        if (!listed(words[i], fillerWords())) objectWords.insert(words[i]);
    // Needed because all_of is true for an empty set, which would let a verb without an object
    // pass.
    if (objectWords.empty()) return false;
    return std::all_of(objectWords.begin(), objectWords.end(),
                       [&](const std::string& w) { return requestWords.contains(w); });
}

// Unlike explicitlyRequested, this finds remedy verbs anywhere in the text. Each hit is judged on
// everything from the verb to the end: "Inspect the form and add a retry button" is tested as "add
// a retry button", so words following the object must be in the request too.
bool hasUnrequestedRemedy(std::string_view text, std::string_view searchText) {
    static const text::Regex remedyWord(
        "(?i)\\b(?:add|integrate|introduce|enforce|replace|enable|implement|encrypt|update|upgrade|adopt|migrate|"
        "configure|cache|index|rebuild|reindex|create|install|switch|parallelize|batch|adjust|tune|optimi[sz]e)\\b");
    for (const text::Match& m : remedyWord.allMatches(text))
        if (!explicitlyRequested(text.substr(m.start), searchText)) return true;
    return false;
}

// Moves matching tasks out of the plan and appends their titles to remedyCandidates, which is not
// cleared first. Remaining tasks keep their order and ids, and a dependency on a removed task is
// replaced by that task's own dependencies: with t1, t2, t3 in a chain, removing t2 makes t3
// depend on t1.
void removeTasks(PromptPlan& plan, const std::function<bool(const PlanTask&)>& predicate,
                 std::vector<std::string>& remedyCandidates) {
    std::vector<PlanTask> removed;
    std::vector<PlanTask> remaining;
    for (PlanTask& task : plan.tasks) (predicate(task) ? removed : remaining).push_back(std::move(task));
    // Must come before the early return, since the loop has already moved every task out of
    // plan.tasks.
    plan.tasks = std::move(remaining);
    if (removed.empty()) return;

    // Ids should be unique; with a repeated one the first removed task's dependencies stand.
    std::map<std::string, std::vector<std::string>> dependenciesOf;
    for (const PlanTask& task : removed) {
        remedyCandidates.push_back(task.title);
        dependenciesOf.emplace(task.id, task.dependsOn);
    }
    for (PlanTask& task : plan.tasks) {
        std::vector<std::string> rewired;
        for (const std::string& dependency : task.dependsOn) {
            auto found = dependenciesOf.find(dependency);
            if (found == dependenciesOf.end())
                rewired.push_back(dependency);
            else
                rewired.insert(rewired.end(), found->second.begin(), found->second.end());
        }
        // Inherited ids can name removed tasks as well; dropping them leaves no link to a task
        // that is gone.
        std::erase_if(rewired, [&](const std::string& id) { return dependenciesOf.contains(id); });
        task.dependsOn = PromptOptimizer::dedupe(rewired);
    }
}

// Two independent grounds: every clause parses to something non-empty, or the suggestion opens
// like "Investigate the reported issue:" and its coverage against the request is at least 0.4.
bool prunesSuggestion(std::string_view suggestion, std::string_view searchText) {
    const std::vector<std::string> clauses = SemanticValidator::clauses(suggestion);
    // The empty check stops a suggestion without clauses from counting as one whose clauses all
    // parse.
    if (!clauses.empty() && std::all_of(clauses.begin(), clauses.end(), [](const std::string& c) {
            return !SemanticValidator::parse(c).empty();
        }))
        return true;
    return text::matches(suggestion, "(?i)^\\s*(?:investigate|review|address)\\s+the\\s+reported\\s+(?:behavior|issue|"
                                     "symptom)\\w*\\s*[:\u2014-]") &&
           cov(suggestion, searchText) >= 0.4;
}

// Narrows remedy titles in steps: near-duplicates first, then titles with only a generic object,
// then, for a concurrent timeout, index and logging ideas. The survivors keep their input order,
// and the plan is only read.
std::vector<std::string> hypothesisCandidates(const std::vector<std::string>& candidates, bool concurrentTimeout,
                                              const PromptPlan& plan) {
    std::vector<std::string> distinct;
    for (const std::string& candidate : candidates) {
        // Coverage is tested both ways, so either title covering half of the other counts as an
        // overlap. The earlier candidate stays, which makes the input order matter.
        const bool overlaps = std::any_of(distinct.begin(), distinct.end(), [&](const std::string& k) {
            return cov(k, candidate) >= 0.5 || cov(candidate, k) >= 0.5;
        });
        if (!overlaps) distinct.push_back(candidate);
    }

    static const std::vector<std::string> genericObjects{
        "api",     "database",    "configuration", "config", "monitor",       "monitoring", "logging",  "performance",
        "logic",   "system",      "application",   "app",    "functionality", "resource",   "operation", "operations",
    };
    static const std::vector<std::string> ignoredObjectWords{"or", "slow", "fast", "new", "existing"};
    static const text::Regex remedyLead(
        "(?i)^\\s*(?:add|integrate|introduce|enforce|replace|enable|implement|encrypt|update|upgrade|adopt|migrate|use|"
        "configure|cache|index|rebuild|reindex|create|install|switch|parallelize|batch|adjust|tune|optimi[sz]e|"
        "regularly)\\b\\s*");
    // Drops titles that name nothing specific. "Optimize slow database" loses its lead verb and
    // the ignored "slow", leaving just the generic "database", so it goes; "Add database index"
    // stays because "index" is not generic.
    std::erase_if(distinct, [&](const std::string& candidate) {
        std::string object = candidate;
        if (auto lead = remedyLead.firstMatch(candidate))
            object = candidate.substr(0, lead->start) + candidate.substr(lead->end);
        std::set<std::string> words;
        for (std::string& w : Lex::content(object))
            if (!listed(w, ignoredObjectWords)) words.insert(std::move(w));
        // A title with no words left is kept; without this check all_of would be true for it and
        // erase it.
        return !words.empty() &&
               std::all_of(words.begin(), words.end(), [](const std::string& w) { return listed(w, genericObjects); });
    });

    if (concurrentTimeout) {
        // "index" as well as "indexes": the diagnostic step asks to consider indexes only on evidence.
        std::erase_if(distinct, [](const std::string& c) { return text::matches(c, "(?i)\\bindex(?:es)?\\b"); });
        // Static storage lets the lambdas below use the pattern without capturing it.
        static constexpr std::string_view observing = "(?i)\\b(?:logs?|logging|monitoring)\\b";
        // Looks at task titles, details and verification lines. The space between title and detail
        // keeps their adjoining words apart for the word-boundary match.
        const bool planObserves =
            std::any_of(plan.tasks.begin(), plan.tasks.end(),
                        [](const PlanTask& t) { return text::matches(t.title + " " + t.detail, observing); }) ||
            std::any_of(plan.verificationInstructions.begin(), plan.verificationInstructions.end(),
                        [](const std::string& line) { return text::matches(line, observing); });
        // Once the plan already mentions logs or monitoring, "Add request logging" would only
        // repeat it as a hypothesis; otherwise such candidates stay.
        if (planObserves)
            std::erase_if(distinct, [](const std::string& c) { return text::matches(c, observing); });
    }
    return distinct;
}

}  // namespace lumeno::PromptQuality::RepairRules
