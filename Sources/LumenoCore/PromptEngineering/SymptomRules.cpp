// The symptom half of the repair rules: what the request says is going wrong, how those
// symptoms are named and re-tested, and which plan lines merely repeat them.

#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/RepairRules.hpp"

#include "PromptEngineering/Lex.hpp"
#include "PromptEngineering/LineIndex.hpp"
#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <set>

namespace lumeno::PromptQuality {

namespace {

double cov(std::string_view x, std::string_view y) { return PromptOptimizer::groundedWordCoverage(x, y); }
bool similar(std::string_view x, std::string_view y) { return PromptOptimizer::semanticallySimilar(x, y); }

// Similar, or each covers most of the other.
bool restates(std::string_view x, std::string_view y, double forward, double backward) {
    return similar(x, y) || (cov(x, y) >= forward && cov(y, x) >= backward);
}

bool statesNoDirective(const std::string& clause) { return SemanticValidator::parse(clause).empty(); }

// Whether the text says "takes … <ending>" as a pattern "\btakes .*<ending>" would find it: any
// text between, on one line. The pattern would try each "takes " of a line against the rest of
// the line, which is the square of a long clause; the first "takes " of each line decides alone,
// since every later one leaves less of the line to find the ending in.
bool takesThen(std::string_view text, const text::Regex& takes, const text::Regex& ending) {
    // The line ends that "." does not cross.
    static const text::Regex lineEnd("[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]");
    for (const std::string& line : lineEnd.split(text)) {
        RunCancellation::check();
        const std::optional<text::Match> first = takes.firstMatch(line);
        if (first && ending.matches(std::string_view(line).substr(first->end))) return true;
    }
    return false;
}

// The byte offsets of the "break" words that a negation turns into a rule: "don't break the PDF
// export" and "without breaking the themes" say what must keep working, not what is broken.
std::set<std::size_t> negatedBreaks(std::string_view text) {
    static const text::Regex negated(
        "(?i)(?:\\b(?:don|doesn|won|shouldn|mustn)['\u2019]?t|\\bnot|\\bnever|\\bwithout)\\s+(break(?:s|ing)?)\\b");
    std::set<std::size_t> out;
    for (const text::Match& m : negated.allMatches(text)) out.insert(m.end - m.group(1).size());
    return out;
}

// The symptom pattern finds something in the piece other than a negated "break". No match can
// begin inside a word, so each "break" a negation holds is a match of its own.
bool namesSymptom(const text::Regex& symptom, std::string_view piece) {
    const std::set<std::size_t> negated = negatedBreaks(piece);
    if (negated.empty()) return symptom.matches(piece);
    const std::vector<text::Match> found = symptom.allMatches(piece);
    return std::any_of(found.begin(), found.end(), [&](const text::Match& m) { return !negated.contains(m.start); });
}

}  // namespace

namespace RepairRules {

std::vector<std::string> symptoms(const RequestAnalysis& analysis) {
    static const text::Regex clauseSplit("[,;]\\s*|\\s+(?:and|but)\\s+");
    static const text::Regex symptom(
        "(?i)\\b(slow|sluggish|lag|freez\\w*|unresponsive|don't respond|dont respond|doesn't respond|doesnt respond|stop "
        "responding|doesn't work|doesnt work|not responding|buggy|bugs?|breaks?|breaking|fails?|failure|crashes?|"
        "intermittent|time\\s?outs?|switch(?:ing|es)? views?|open(?:ing)? (?:the )?(?:window|view|"
        "interface)|close(?:ing)? (?:the )?(?:window|view|interface))\\b");
    // "takes … to open" belongs to the same pattern, read apart from it (see takesThen).
    static const text::Regex takes("(?i)\\btakes ");
    static const text::Regex toOpen("(?i)to open\\b");
    std::vector<std::string> out;
    for (const std::string& clause : SemanticValidator::clauses(analysis.text)) {
        if (!statesNoDirective(clause)) continue;
        for (const std::string& piece : clauseSplit.split(clause)) {
            if (piece.empty()) continue;
            std::string trimmed = text::trimCharacters(piece, U" .,:;");
            if (namesSymptom(symptom, trimmed) || takesThen(trimmed, takes, toOpen)) out.push_back(std::move(trimmed));
        }
    }
    return out;
}

bool reportsBreakage(std::string_view text) {
    const std::string lower = text::lower(text);
    std::size_t at = lower.find("break");
    if (at == std::string::npos) return false;
    const std::set<std::size_t> negated = negatedBreaks(lower);
    for (; at != std::string::npos; at = lower.find("break", at + 1))
        if (!negated.contains(at)) return true;
    return false;
}

std::string symptomName(std::string_view symptom, bool databaseSignal) {
    if (text::matches(symptom, "(?i)^intermittently fail(?:s|ed)?$"))
        return databaseSignal ? "Database operations fail intermittently" : "Intermittent failures";
    if (databaseSignal && text::matches(symptom, "(?i)^time\\s?out\\b")) return "Database operations " + std::string(symptom);
    return std::string(symptom);
}

bool symptomCovered(std::string_view symptom, std::string_view detail) {
    const std::vector<std::string> words = Lex::content(symptom);
    return words.empty() || Lex::coverage(words, Lex::content(detail)) >= 0.8;
}

std::vector<std::string> splitConfirmedRequirement(const std::string& entry, const std::vector<std::string>& symptoms,
                                                   const std::vector<std::string>& userRequirements) {
    // A line that repeats the user's own answer is the user's word and stays as it is.
    if (std::any_of(userRequirements.begin(), userRequirements.end(),
                    [&](const std::string& u) { return restates(entry, u, 0.85, 0.85); }))
        return {entry};

    const bool entryRestatesUser = std::any_of(userRequirements.begin(), userRequirements.end(),
                                               [&](const std::string& u) { return restates(entry, u, 0.7, 0.65); });
    const std::vector<std::string> clauses = SemanticValidator::clauses(entry);
    std::vector<std::string> kept;
    for (const std::string& clause : clauses) {
        const bool repeatsSymptom = std::any_of(symptoms.begin(), symptoms.end(),
                                                [&](const std::string& s) { return restates(clause, s, 0.7, 0.65); });
        const bool repeatsUser = entryRestatesUser ||
                                 std::any_of(userRequirements.begin(), userRequirements.end(),
                                             [&](const std::string& u) { return restates(clause, u, 0.7, 0.65); });
        if (statesNoDirective(clause) && !repeatsSymptom && !repeatsUser) kept.push_back(clause);
    }
    if (kept.size() == clauses.size()) return {entry};
    return kept;
}

std::vector<std::string> preservationFilter(const std::vector<std::string>& criteria,
                                            const std::vector<std::string>& preserveObjects) {
    static const text::Regex preservation(
        "(?i)\\b(unchanged|identical|same (?:observable )?(?:outputs?|behavior)|preserv(?:e|ed)|without (?:changing|"
        "breaking)|no regressions?)\\b");
    // The first object a criterion holds at least half of, found without reading every object
    // for every criterion: a request may keep thousands of things unchanged.
    const LineIndex objects(LineIndex::Match::coveredByText, preserveObjects, criteria, 0.5);
    std::set<std::string> claimed;
    std::vector<std::string> out;
    for (const std::string& criterion : criteria) {
        RunCancellation::check();
        if (preservation.matches(criterion)) {
            const std::optional<std::size_t> object = objects.first(criterion);
            if (object && !claimed.insert(text::lower(preserveObjects[*object])).second) continue;
        }
        out.push_back(criterion);
    }
    return out;
}

}  // namespace RepairRules

std::vector<std::string> observableChecks(std::string_view symptom) {
    const std::string s = text::lower(symptom);
    auto has = [&](std::string_view pattern) { return text::matches(s, pattern); };
    std::vector<std::string> checks;
    static const text::Regex takes("\\btakes ");
    static const text::Regex to("to\\b");
    if (has("\\b(slow|sluggish|laggy|lagging|forever)\\b") || takesThen(s, takes, to))
        checks.emplace_back("Repeat the reported slow operation under the same conditions after the fix and record the "
                            "result.");
    if (has("\\b(button|control)s?\\b") &&
        has("\\b(don'?t respond|doesn'?t respond|doesnt respond|unresponsive|not responding|not work|doesn'?t work|"
            "doesnt work|fail)\\b"))
        checks.emplace_back("Repeat the affected button actions after the fix and confirm they respond in the same "
                            "scenarios.");
    if (has("\\b(ui|interface|app)\\b") && has("\\b(freez|hang|unresponsive|not responding)\\w*\\b"))
        checks.emplace_back("Repeat the scenario that previously froze the interface and confirm it stays interactive "
                            "throughout.");
    if (has("\\btime\\s?outs?\\b") && has("\\b(concurren|simultaneous|multiple users|under load)\\w*\\b"))
        checks.emplace_back("Repeat the reported concurrent workload and confirm the same timeout no longer occurs.");
    if (has("\\b(buggy|bugs?|break(?:s|ing)?|fail(?:s|ure|ures|ing)?|crash(?:es|ed)?|intermittent)\\b"))
        checks.emplace_back("Repeat the reproduction that exposed the reported failure after the change and report any "
                            "failure that still reproduces.");
    const bool notWorking = has("\\b(doesn'?t work|doesnt work|not work|not working|some stuff|some things)\\b");
    if (notWorking)
        checks.emplace_back("Retest each interaction reported as not working and report any failure that still "
                            "reproduces.");
    if (!notWorking && checks.empty())
        checks.emplace_back("Reproduce the reported behavior before the change, then repeat the same steps and report "
                            "any remaining failure.");
    return checks;
}

}  // namespace lumeno::PromptQuality
