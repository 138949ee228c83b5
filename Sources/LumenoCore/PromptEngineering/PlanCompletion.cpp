#include "PromptEngineering/PlanCompletion.hpp"

#include "PromptEngineering/ClauseConflictRules.hpp"
#include "PromptEngineering/ClausePredicates.hpp"
#include "PromptEngineering/Definitions.hpp"
#include "PromptEngineering/Lex.hpp"
#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/RequirementChecklist.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace lumeno::SemanticValidator {

namespace {

using Words = std::vector<std::string>;
using Lines = std::vector<std::string>;
using Kind = Directive::Kind;

// Thresholds of the coverage test: a rule counts as stated when a line holds three quarters of
// its words, a criterion when it holds 60%; a limit's criterion names a count, so it needs all
// of its words.
constexpr double kRuleCoverage = 0.75;
constexpr double kCriterionCoverage = 0.6;
constexpr double kLimitCriterionCoverage = 0.99;
constexpr double kRestatedSuggestionCoverage = 0.85;
constexpr std::size_t kMaxChecklistLines = 2;
constexpr std::size_t kMaxKeptVerificationSteps = 2;

Words concat(const Lines& lines, Words (*split)(std::string_view)) {
    Words out;
    for (const std::string& line : lines) {
        Words w = split(line);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

Words contentOf(std::string_view line) { return Lex::content(line); }

Lines joined(const Lines& a, const Lines& b) {
    Lines out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// What the coverage tests read of one plan line, made once however many rules are tested
// against it.
struct LineFacts {
    // The line itself says that something must hold ("never", "keep").
    bool marker = false;
    // The stems of its content words.
    Words content;
    // `Lex::openings` of those stems.
    std::uint64_t openingBits = 0;
};

LineFacts factsOf(std::string_view line) {
    Words content = Lex::stems(Lex::content(line));
    const std::uint64_t bits = Lex::openings(content);
    return {carriesMarker(line), std::move(content), bits};
}

// Whether the words (as stems) may reach the threshold in the line: a word whose opening the
// line lacks is certainly not covered, so only lines that pass need comparing.
bool mayCover(const Words& wordStems, const LineFacts& line, double threshold) {
    const auto opened = std::count_if(wordStems.begin(), wordStems.end(), [&](const std::string& w) {
        return (line.openingBits & Lex::openingBit(w)) != 0;
    });
    return static_cast<double>(opened) / static_cast<double>(wordStems.size()) >= threshold;
}

// The fewest of `size` words that reach the threshold, in the same floating point as the test.
std::size_t leastCovered(std::size_t size, double threshold) {
    std::size_t covered = 0;
    while (covered < size && static_cast<double>(covered) / static_cast<double>(size) < threshold) ++covered;
    return covered;
}

// Plan lines read once each, however many rules are then tested against them: every line's
// facts, the lines that say something must hold filed under the keys of their stems, and the
// distinct stems of all lines filed the same way for the pooled test. A rule is held only
// against the lines that share a key with its words, so a request of thousands of rules meets a
// plan of thousands of lines without comparing every pair.
class StatedLines {
public:
    explicit StatedLines(const Lines& lines) {
        for (const std::string& line : lines) {
            RunCancellation::check();
            add(line);
        }
    }

    void add(std::string_view line) {
        const auto index = static_cast<std::uint32_t>(lines_.size());
        lines_.push_back(factsOf(line));
        comparedIn_.push_back(0);
        for (const std::string& stem : lines_.back().content) {
            const std::vector<std::string> keys = Lex::stemKeys(stem);
            if (lines_.back().marker)
                for (const std::string& key : keys) {
                    std::vector<std::uint32_t>& marked = markedByKey_[key];
                    if (marked.empty() || marked.back() != index) marked.push_back(index);
                }
            if (!pooled_.insert(stem).second) continue;
            ++distinct_;
            for (const std::string& key : keys) pooledByKey_[key].push_back(stem);
        }
    }

    // Whether the lines already state the words (given as stems). A rule that must hold
    // ("never", "keep") is only stated by a line that itself says so, so with needsMarker each
    // marked line is judged alone; otherwise the lines' words are pooled.
    bool cover(const Words& wordStems, double threshold, bool needsMarker) const {
        if (wordStems.empty()) return true;
        if (needsMarker) return anyMarkedLineCovers(wordStems, threshold);
        if (distinct_ == 0) return false;
        const auto matched = std::count_if(wordStems.begin(), wordStems.end(), [&](const std::string& w) {
            if (pooled_.contains(w)) return true;
            const std::vector<std::string> candidates = pooledUnder(w);
            return std::any_of(candidates.begin(), candidates.end(),
                               [&](const std::string& s) { return Lex::sameStems(s, w); });
        });
        return static_cast<double>(matched) / static_cast<double>(wordStems.size()) >= threshold;
    }

private:
    // The stems of the pool that may be the same as `w`: those filed under one of its keys.
    std::vector<std::string> pooledUnder(const std::string& w) const {
        std::vector<std::string> out;
        for (const std::string& key : Lex::stemKeys(w))
            if (auto found = pooledByKey_.find(key); found != pooledByKey_.end())
                out.insert(out.end(), found->second.begin(), found->second.end());
        return out;
    }

    bool anyMarkedLineCovers(const Words& wordStems, double threshold) const {
        // A covering line holds all but a few of the words; it holds at least one of any that
        // many, so only the lines under the keys of the words filed under the fewest lines are
        // compared.
        const std::size_t least = leastCovered(wordStems.size(), threshold);
        const auto passes = [&](const LineFacts& line) {
            return line.marker && mayCover(wordStems, line, threshold) &&
                   Lex::coverageOfStems(wordStems, line.content) >= threshold;
        };
        if (least == 0) return std::any_of(lines_.begin(), lines_.end(), passes);
        std::vector<std::pair<std::size_t, std::vector<const std::vector<std::uint32_t>*>>> filed;
        for (const std::string& w : wordStems) {
            std::size_t count = 0;
            std::vector<const std::vector<std::uint32_t>*> lists;
            for (const std::string& key : Lex::stemKeys(w))
                if (auto found = markedByKey_.find(key); found != markedByKey_.end()) {
                    count += found->second.size();
                    lists.push_back(&found->second);
                }
            filed.emplace_back(count, std::move(lists));
        }
        std::sort(filed.begin(), filed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::uint64_t question = ++questions_;
        for (std::size_t i = 0; i < wordStems.size() - least + 1; ++i)
            for (const auto* list : filed[i].second)
                for (const std::uint32_t index : *list) {
                    if (comparedIn_[index] == question) continue;
                    comparedIn_[index] = question;
                    if (passes(lines_[index])) return true;
                }
        return false;
    }

    std::vector<LineFacts> lines_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> markedByKey_;
    std::unordered_set<std::string> pooled_;
    std::size_t distinct_ = 0;
    std::unordered_map<std::string, std::vector<std::string>> pooledByKey_;
    mutable std::vector<std::uint64_t> comparedIn_;
    mutable std::uint64_t questions_ = 0;
};

// A request clause made into a plan line: no stray separators at either end, a capital first.
std::string tidy(std::string_view line) {
    return text::capitalizeFirst(text::trimCharacters(line, U" .,;"));
}

bool contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool anySameAs(const Words& words, std::initializer_list<std::string_view> others) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return std::any_of(others.begin(), others.end(), [&](std::string_view o) { return Lex::same(w, o); });
    });
}

bool anySameAs(const Words& words, const Words& others) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return Lex::mentions(others, w); });
}

bool mentions(std::string_view line, std::string_view word) { return Lex::mentions(Lex::words(line), word); }

std::string preserveCriterion(const Directive& d, const std::string& object) {
    if (Lex::isInterface(d.object))
        return "Unchanged contract: " + object +
               " keeps its existing signature and behavior; only the internal implementation may change.";
    if (anySameAs(d.object, {"ui", "ux", "interface", "screen", "layout", "design", "style", "theme"})) {
        const std::string p = text::replaceAll(object, "(?i)^(?:(?:the|current|existing)\\s+)+", "");
        return "Preserve the current " + p + " while fixing the reported issue.";
    }
    if (text::containsCaseInsensitive(object, "filter") && text::containsCaseInsensitive(object, "applied")) {
        std::string f = text::replaceAll(object, "(?i)^(?:(?:the|current|existing|active)\\s+)+", "");
        f = text::replaceAll(f, "(?i)\\s+applied$", "");
        return tidy(f) + " continue to apply.";
    }
    if (anySameAs(d.object, Lex::interfaceWords()))
        return "Unchanged: " + object + ", with no new elements, states, text or behavior added to it.";
    if (anySameAs(d.object, {"functionality", "behavior", "behavioral"}))
        return "Existing functionality remains unchanged in the exercised cases.";
    return "Unchanged: " + object + ", with nothing added, removed or altered beyond what the request names.";
}

// The checkable line for a directive; only a limit with its number reaches the limit rows.
std::string criterionText(const Directive& d) {
    const std::string object = text::trim(d.objectText);
    switch (d.kind) {
    case Kind::prohibit: {
        const std::string lowered = text::lower(object);
        if (d.verb == "break" && (lowered == "existing behavior" || lowered == "existing functionality"))
            return "Previously working behavior remains unchanged in the reproduced scenarios.";
        return "In exercised cases, the code does not " + d.verb + " " + object + ".";
    }
    case Kind::preserve: return preserveCriterion(d, object);
    case Kind::limit: break;
    }
    const std::int64_t limit = d.limit.value_or(0);
    const std::string count = std::to_string(limit);
    if (Lex::same(Lex::stem(d.unit), "retry")) {
        // The largest limit still has a total: count in unsigned arithmetic, where it fits.
        const std::string total = limit < std::numeric_limits<std::int64_t>::max()
                                      ? std::to_string(limit + 1)
                                      : std::to_string(static_cast<std::uint64_t>(limit) + 1);
        return "At most " + count + " retr" + (limit == 1 ? "y" : "ies") + " follow the initial attempt, so at most " +
               total + " attempts in total.";
    }
    return "No more than " + count + " " + d.unit + ".";
}

Words criterionWords(const Directive& d) {
    if (d.kind != Kind::limit) return d.core();
    Words out{Lex::stem(d.unit), "total"};
    out.insert(out.end(), d.object.begin(), d.object.end());
    return out;
}

// Rules the model filed among the confirmed requirements are constraints; what else the line
// says stays a requirement.
void moveRulesToConstraints(PromptPlan& plan) {
    std::optional<StatedLines> stated;
    Lines kept;
    for (const std::string& requirement : plan.confirmedRequirements) {
        RunCancellation::check();
        Lines rules, plain;
        for (const std::string& clause : clauses(requirement))
            (parse(clause).empty() ? plain : rules).push_back(clause);
        if (rules.empty()) {
            kept.push_back(requirement);
            continue;
        }
        for (const std::string& rule : rules) {
            if (!stated) stated.emplace(plan.constraints);
            if (stated->cover(Lex::stems(Lex::content(rule)), kRuleCoverage, false)) continue;
            plan.constraints.push_back(tidy(rule));
            stated->add(plan.constraints.back());
        }
        for (const std::string& clause : plain) kept.push_back(tidy(clause));
    }
    plan.confirmedRequirements = std::move(kept);
}

void dropRestatedSuggestions(PromptPlan& plan) {
    Words stated = concat(plan.constraints, contentOf);
    for (const Lines* lines : {&plan.confirmedRequirements, &plan.successCriteria}) {
        Words w = concat(*lines, contentOf);
        stated.insert(stated.end(), w.begin(), w.end());
    }
    std::erase_if(plan.suggestedDecisions, [&](const std::string& line) {
        return carriesMarker(line) && Lex::coverage(Lex::content(line), stated) >= kRestatedSuggestionCoverage;
    });
}

void addDirectives(PromptPlan& plan, const std::vector<Directive>& directives) {
    // The lines grow only by what this pass appends, so each line is read once, when the first
    // rule needs it.
    std::optional<StatedLines> rules;
    std::optional<StatedLines> specific;
    for (const Directive& d : directives) {
        RunCancellation::check();
        const bool isLimit = d.kind == Kind::limit;
        if (!rules) rules.emplace(joined(plan.constraints, plan.confirmedRequirements));
        if (!rules->cover(Lex::stems(d.core()), kRuleCoverage, !isLimit)) {
            plan.constraints.push_back(tidy(d.clause));
            rules->add(plan.constraints.back());
        }
        if (isLimit && !d.limit) continue;

        if (!specific) {
            Lines criteria;
            std::copy_if(plan.successCriteria.begin(), plan.successCriteria.end(), std::back_inserter(criteria),
                         [](const std::string& line) { return !PromptQuality::genericCriterion(line); });
            specific.emplace(criteria);
        }
        if (!specific->cover(Lex::stems(criterionWords(d)), isLimit ? kLimitCriterionCoverage : kCriterionCoverage,
                             !isLimit)) {
            plan.successCriteria.push_back(criterionText(d));
            if (!PromptQuality::genericCriterion(plan.successCriteria.back())) specific->add(plan.successCriteria.back());
        }
    }
}

// "Fails on timeout … add a retry": the criterion ties the requested behaviour to its cause.
void addFailureCriterion(PromptPlan& plan, const std::string& request) {
    const std::optional<std::string> failure = failureSubject(request);
    const std::optional<std::string> addition = requestedAddition(request);
    if (!failure || !addition) return;
    const std::string& cause = *failure;
    const std::string& feature = *addition;
    const bool stated = std::any_of(plan.successCriteria.begin(), plan.successCriteria.end(), [&](const std::string& line) {
        return mentions(line, cause) && mentions(line, feature);
    });
    if (!stated)
        plan.successCriteria.insert(plan.successCriteria.begin(),
                                    "A failure caused by " + cause + " triggers the requested " + feature + " behavior.");
}

// The test cases the request names replace the model's verification steps: a case without a
// stated outcome is observed and reported, never given an invented expectation.
void addTestCases(PromptPlan& plan, const std::vector<Scenario>& scenarios) {
    if (scenarios.empty()) return;
    Words names;
    Lines allNames, openNames;
    for (const Scenario& s : scenarios) {
        Words w = Lex::content(s.name);
        names.insert(names.end(), w.begin(), w.end());
        allNames.push_back(s.name);
        if (!s.outcomeStated) openNames.push_back(s.name);
    }

    std::erase_if(plan.confirmedRequirements, [&](const std::string& line) {
        const Words content = Lex::content(line);
        return Lex::isObservation(line) && Lex::coverage(names, content) == 1 && content.size() <= names.size() + 3;
    });

    Lines unrelated;
    for (const std::string& step : plan.verificationInstructions)
        if (!names.empty() && Lex::coverage(names, Lex::content(step)) == 0 && !Lex::prescribes(Lex::words(step), true))
            unrelated.push_back(step);

    Lines verification;
    for (const Scenario& s : scenarios)
        verification.push_back(s.outcomeStated ? "Test the " + s.name + " case against the behavior the request describes."
                                               : "Test the " + s.name +
                                                     " case: run it and report the observed behavior. The request does "
                                                     "not define the expected outcome, so do not invent one.");
    const std::size_t keptSteps = std::min(unrelated.size(), kMaxKeptVerificationSteps);
    verification.insert(verification.end(), unrelated.begin(), unrelated.begin() + static_cast<std::ptrdiff_t>(keptSteps));
    if (unrelated.empty()) verification.push_back("Run the project's existing tests and build for the affected code.");
    plan.verificationInstructions = std::move(verification);

    const bool tested = std::any_of(plan.successCriteria.begin(), plan.successCriteria.end(), [&](const std::string& line) {
        return Lex::coverage(names, Lex::words(line)) == 1 && mentions(line, "test");
    });
    if (tested) return;
    std::string criterion = "Each requested case (" + text::join(allNames, ", ") + ") is exercised by a test";
    criterion += openNames.empty() ? "."
                                   : "; the observed behavior of " + text::join(openNames, ", ") +
                                         " is reported, not assumed.";
    plan.successCriteria.push_back(std::move(criterion));
}

// A task id no other task has: appending "_" keeps ids readable and dependencies unambiguous.
std::string freeTaskID(const std::vector<PlanTask>& tasks, std::string id) {
    auto taken = [&](const std::string& candidate) {
        return std::any_of(tasks.begin(), tasks.end(), [&](const PlanTask& t) { return t.id == candidate; });
    };
    while (taken(id)) id += "_";
    return id;
}

// A change to code the plan has not pointed at starts by finding that code.
void addLocateStep(PromptPlan& plan) {
    static const std::initializer_list<TaskType> codeChanges{TaskType::bugfix, TaskType::feature, TaskType::performance,
                                                             TaskType::refactor, TaskType::ui};
    if (!plan.codeReferences.empty() || plan.tasks.empty() ||
        std::find(codeChanges.begin(), codeChanges.end(), plan.taskType) == codeChanges.end())
        return;
    static const text::Regex investigating(
        "(?i)^(?:locate|find|identify|inspect|read|review|audit|survey|examine|map|reproduce|trace|analy[sz]e|"
        "investigate|profile|measure)\\b");
    auto found = std::find_if(plan.tasks.begin(), plan.tasks.end(),
                              [&](const PlanTask& task) { return investigating.matches(task.title); });
    if (found == plan.tasks.end()) {
        plan.tasks.insert(plan.tasks.begin(), PlanTask{freeTaskID(plan.tasks, "t0"), "Locate the relevant implementation",
                                                       "Find the code path responsible for the reported behavior before "
                                                       "making changes.",
                                                       {}});
    } else if (!text::containsCaseInsensitive(found->detail, "relevant code path")) {
        found->detail = found->detail.empty() ? "Locate the relevant code path."
                                              : "Locate the relevant code path. " + found->detail;
    }
}

// Calls `visit` with the entries of ascending lists in ascending order, each value once, until
// it returns true.
template <typename Visit>
void ascending(const std::vector<const std::vector<std::uint32_t>*>& lists, Visit visit) {
    using Head = std::pair<std::uint32_t, std::size_t>;  // value, list
    std::vector<std::size_t> next(lists.size(), 0);
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (std::size_t i = 0; i < lists.size(); ++i)
        if (!lists[i]->empty()) heads.emplace((*lists[i])[0], i);
    std::optional<std::uint32_t> last;
    while (!heads.empty()) {
        const auto [value, list] = heads.top();
        heads.pop();
        if (++next[list] < lists[list]->size()) heads.emplace((*lists[list])[next[list]], list);
        if (last == value) continue;
        last = value;
        if (visit(value)) return;
    }
}

// "Keep the settings screen unchanged" and "Rename the settings screen" cannot both hold; the
// user decides which wins. Only a clause that states no rule and observes nothing can stand
// against a rule; its words are read once for all the rules, and each rule meets only the
// clauses that can change its object, earliest first as before: those holding the object's word
// the fewest clauses hold (renaming the thing needs all its words), and for an interface, those
// that show something and hold one of the object's words that half of it cannot do without.
void addConflictQuestions(PromptPlan& plan, const Lines& requestClauses, const std::vector<bool>& statesRule,
                          const std::vector<Directive>& directives) {
    std::vector<std::pair<const std::string*, Lex::ClauseWords>> candidates;
    // Clauses by the keys of their stems: all of them, and those that show something.
    std::unordered_map<std::string, std::vector<std::uint32_t>> byKey, showingByKey;
    const auto file = [](std::vector<std::uint32_t>& filed, std::uint32_t index) {
        if (filed.empty() || filed.back() != index) filed.push_back(index);
    };
    for (std::size_t i = 0; i < requestClauses.size(); ++i) {
        RunCancellation::check();
        if (statesRule[i] || Lex::isObservation(requestClauses[i])) continue;
        Lex::ClauseWords words(Lex::words(requestClauses[i]));
        // Without a verb that introduces or alters something a clause changes nothing.
        if (std::find(words.introduces.begin(), words.introduces.end(), true) == words.introduces.end()) continue;
        const auto index = static_cast<std::uint32_t>(candidates.size());
        for (const std::string& stem : words.stems)
            for (const std::string& key : Lex::stemKeys(stem)) {
                file(byKey[key], index);
                if (words.showsVisible) file(showingByKey[key], index);
            }
        candidates.emplace_back(&requestClauses[i], std::move(words));
    }
    // The lists a stem's keys are filed under, with how many entries they hold together.
    const auto filedUnder = [](const std::unordered_map<std::string, std::vector<std::uint32_t>>& filed,
                               const std::string& stem) {
        std::pair<std::size_t, std::vector<const std::vector<std::uint32_t>*>> out;
        for (const std::string& key : Lex::stemKeys(stem))
            if (auto found = filed.find(key); found != filed.end()) {
                out.first += found->second.size();
                out.second.push_back(&found->second);
            }
        return out;
    };
    const auto fewestFirst = [](const auto& a, const auto& b) { return a.first < b.first; };

    std::unordered_set<std::string> asked(plan.missingInformation.begin(), plan.missingInformation.end());
    for (const Directive& d : directives) {
        RunCancellation::check();
        if (d.kind != Kind::preserve || d.object.empty()) continue;
        const Words object = Lex::stems(d.object);
        std::vector<std::pair<std::size_t, std::vector<const std::vector<std::uint32_t>*>>> all, showing;
        for (const std::string& entry : object) {
            all.push_back(filedUnder(byKey, entry));
            showing.push_back(filedUnder(showingByKey, entry));
        }
        std::vector<const std::vector<std::uint32_t>*> lists = std::min_element(all.begin(), all.end(), fewestFirst)->second;
        if (Lex::namesInterface(object)) {
            std::sort(showing.begin(), showing.end(), fewestFirst);
            for (std::size_t i = 0; i < object.size() - leastCovered(object.size(), 0.5) + 1; ++i)
                lists.insert(lists.end(), showing[i].second.begin(), showing[i].second.end());
        }
        ascending(lists, [&](std::uint32_t index) {
            const auto& [c, words] = candidates[index];
            if (!Lex::changesStructurally(words, object)) return false;
            std::string question =
                "The request says \"" + d.clause + "\" but also \"" + *c + "\". Which should take priority?";
            if (asked.insert(question).second) plan.missingInformation.push_back(std::move(question));
            return true;
        });
    }
}

void addChecklistLines(PromptPlan& plan, const RequestAnalysis& analysis) {
    const Lines lines = RequirementChecklist::discoverable(analysis);
    for (std::size_t i = 0; i < lines.size() && i < kMaxChecklistLines; ++i)
        if (!contains(plan.suggestedDecisions, lines[i])) plan.suggestedDecisions.push_back(lines[i]);
}

}  // namespace

void complete(PromptPlan& plan, const RequestAnalysis& analysis, bool definitions) {
    const std::string request = analysis.searchText();
    // Each clause of the request is read once: its directives, and whether it states any.
    const Lines requestClauses = clauses(request);
    std::vector<Directive> requestDirectives;
    std::vector<bool> statesRule;
    for (const std::string& clause : requestClauses) {
        std::vector<Directive> found = parse(clause);
        statesRule.push_back(!found.empty());
        requestDirectives.insert(requestDirectives.end(), std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
    }

    moveRulesToConstraints(plan);
    dropRestatedSuggestions(plan);
    addDirectives(plan, requestDirectives);
    addFailureCriterion(plan, request);
    addTestCases(plan, testScenarios(request));
    addLocateStep(plan);
    addConflictQuestions(plan, requestClauses, statesRule, requestDirectives);
    addChecklistLines(plan, analysis);
    if (definitions) {
        Lines notes = Definitions::notes(request);
        plan.terminology = notes.empty() ? std::nullopt : std::optional<Lines>(std::move(notes));
    }
}

}  // namespace lumeno::SemanticValidator
