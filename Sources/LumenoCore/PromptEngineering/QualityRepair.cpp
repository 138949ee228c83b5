// The last local pass over a finished plan: unsupported numbers and vague criteria go, steps
// that observe before they change come in, remedies nobody asked for become hypotheses,
// observable checks are added and repetition removed. The steps run in a fixed order; each
// reads what the steps before it left.

#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/RepairRules.hpp"

#include "PromptEngineering/ClausePredicates.hpp"
#include "PromptEngineering/InventionGuard.hpp"
#include "PromptEngineering/Playbook.hpp"
#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <array>

namespace lumeno::PromptQuality {

namespace {

using namespace RepairRules;
using Kind = SemanticValidator::Directive::Kind;

// Both pointers refer to string literals, which live as long as the program, so the steps can be
// returned by value and copied into tasks without any ownership to manage.
struct TemplateStep {
    const char* title;
    const char* detail;
};

// The title comes first and a single space separates the two, so a pattern can match in either
// part. Patterns used on it start with (?i), because the text keeps its case.
std::string taskText(const PlanTask& task) { return task.title + " " + task.detail; }

// An empty list matches nothing, so callers that add a line when no match is found also add it to
// an empty list.
bool anyOf(const std::vector<std::string>& lines, std::string_view pattern) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return text::matches(l, pattern); });
}

bool anyTaskText(const std::vector<PlanTask>& tasks, std::string_view pattern) {
    return std::any_of(tasks.begin(), tasks.end(), [&](const PlanTask& t) { return text::matches(taskText(t), pattern); });
}

// Tests exact equality, not similarity. It suits the fixed sentences this pass writes itself; a
// reworded version of the same advice is not found here.
bool holds(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The old text and a new sentence joined by a space, an empty old text left out.
std::string appendSentence(std::string_view old, std::string_view sentence) {
    return old.empty() ? std::string(sentence) : std::string(old) + " " + std::string(sentence);
}

// Every id the repair adds must stay unique: normalizeDependencies and removeTasks rely on it.
std::string freshId(const std::vector<PlanTask>& tasks, std::string id) {
    // Each clash adds one underscore and tests again: with "quality0" and "quality0_" already
    // taken, the result is "quality0__". The list is finite, so the loop ends.
    auto taken = [&](const std::string& candidate) {
        return std::any_of(tasks.begin(), tasks.end(), [&](const PlanTask& t) { return t.id == candidate; });
    };
    while (taken(id)) id += "_";
    return id;
}

// What the request is about, set once by computeSignals and only read afterwards. Several flags
// may be true together, but bug is never set along with refactor.
struct Signals {
    bool refactor = false;
    bool bug = false;
    bool performance = false;
    bool database = false;
    bool concurrency = false;
    bool timeout = false;
    bool animation = false;
    bool security = false;
    bool interface = false;

    // Needs all three flags. "Queries time out under load" sets database through "queries",
    // timeout through "time out" and concurrency through "under load". This case replaces the
    // general database and performance advice with a more specific one.
    bool concurrentTimeout() const { return database && concurrency && timeout; }
};

// One pass over one plan, edited in place. It keeps references to the plan and the analysis, so
// both must outlive it. Build a new object for each plan: the collected candidates and extras are
// never cleared.
class Repair {
public:
    // The context is read only here; its sources are copied into supportText_, each on a new line
    // after the request. A number found in retrieved material can therefore count as support, as
    // well as one the user wrote.
    Repair(PromptPlan& plan, const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context)
        : plan_(plan), analysis_(analysis), searchText_(analysis.searchText()), requestText_(text::lower(searchText_)) {
        supportText_ = searchText_;
        if (context) {
            for (const std::string& source : InventionGuard::sources(analysis, *context)) supportText_ += "\n" + source;
        }
    }

    // Runs even when the request needs no guidance, so it must not depend on signals or symptoms.
    // Tasks are left alone here; their unsupported numbers are reworded in guide, because a whole
    // task cannot be dropped as lightly as a line.
    void cleanUp() {
        auto weak = [&](const std::string& line) {
            RunCancellation::check();
            return genericCriterion(line) || unsupportedMetric(line, supportText_);
        };
        std::erase_if(plan_.successCriteria, weak);
        std::erase_if(plan_.verificationInstructions, weak);
        std::erase_if(plan_.suggestedDecisions, weak);
    }

    // Expects cleanUp to have run. Roughly, it reads the request, withdraws remedies, fills the
    // gaps this leaves, then adds checks and removes repetition. Moving a call can change what
    // later ones find, since many of them add something only if the plan lacks it.
    void guide() {
        replaceUnsupportedMetricsInTasks();
        removeBoilerplateTasks();
        // Must come before the first use of signals_, which is the naming of symptoms in
        // addReproductionStep.
        computeSignals();
        // Filled before the requirements are split, because the split needs the symptoms to tell
        // them from real requirements. The reproduction step and the observable checks read the
        // same list later.
        symptoms_ = symptoms(analysis_);
        splitConfirmedRequirements();
        // The pattern is lower case because has searches lowered text, while the symptoms keep
        // their own case and are compared without regard to it. This avoids listing the freeze
        // twice.
        if (has("\\bui freezes\\b") && std::none_of(symptoms_.begin(), symptoms_.end(), [](const std::string& s) {
                return text::containsCaseInsensitive(s, "UI freezes");
            }))
            symptoms_.emplace_back("UI freezes");
        addReproductionStep();
        // Added before the withdrawal and pruning below, so this line passes through the same
        // filters as the suggestions that came with the plan.
        if (has("freeze|frozen|unresponsive|not responding|ui hangs|interface hangs"))
            plan_.suggestedDecisions.emplace_back(
                "If the interface freezes, check for synchronous work or blocking operations on the main thread.");
        // Must be set before withdrawRemedies, which spares fix steps when it is true. Only whole
        // words count: "fix" does, "prefix" does not.
        asksFix_ = has("\\b(?:fix|repair|resolve)\\b");
        // Comes before the template steps, so that they can refill a plan which loses tasks here,
        // and before offerHypotheses, which needs the collected candidates.
        withdrawRemedies();
        rewriteDetails();
        // Pruning comes before offerHypotheses, so the hypotheses line it adds is not itself
        // tested as an unwanted suggestion.
        std::erase_if(plan_.suggestedDecisions,
                      [&](const std::string& s) { return prunesSuggestion(s, searchText_); });
        offerHypotheses();
        plan_.constraints = PromptOptimizer::dedupe(plan_.constraints);
        plan_.confirmedRequirements = PromptOptimizer::dedupe(plan_.confirmedRequirements);
        addTemplateSteps();
        addMeasureStep();
        addFixStep();
        // Runs after the template, measuring and fix steps are in, so that those which only
        // observe are moved forward too.
        moveObservationStepsFirst();
        if (signals_.animation)
            extras_.emplace_back("Inspect transition timing and state changes; exercise interruptions and rapid "
                                 "reversals. Check focus and lifecycle handling if the transition opens or closes a "
                                 "window.");
        addObservableChecks();
        suggestApiTrace();
        addDatabaseDiagnostics();
        if (signals_.security)
            extras_.emplace_back("Check successful and rejected sign-in attempts and access boundaries against existing "
                                 "policy; avoid introducing an unrequested authentication mechanism.");
        // The plan's own suggestions stay ahead of the extras, and one dedupe then covers both
        // groups.
        std::vector<std::string> suggestions = plan_.suggestedDecisions;
        suggestions.insert(suggestions.end(), extras_.begin(), extras_.end());
        plan_.suggestedDecisions = PromptOptimizer::dedupe(suggestions);
        addVerification();
        addCriteriaByKind();
        if (signals_.interface && has("don't|dont|do not|without|keep|preserve"))
            plan_.verificationInstructions.emplace_back(
                "Compare the affected interface before and after to verify the user's visual constraints.");
        addPreservationCriterion();
        // The filter follows addPreservationCriterion so that it also sees the line added there.
        // The performance criterion is added afterwards and does not pass through it.
        plan_.successCriteria = preservationFilter(PromptOptimizer::dedupe(plan_.successCriteria), preserveObjects());
        addPerformanceChecks();
        plan_.verificationInstructions = PromptOptimizer::dedupe(plan_.verificationInstructions);
        // Needs the verification lines and criteria in their final form, since a suggestion is
        // dropped for repeating them.
        dedupeSuggestionsAgainstPlan();
        // Duplicates go first, because removing a task can leave others depending on an id that no
        // longer exists; the dependencies are put in order on the list that remains.
        plan_.tasks = normalizeDependencies(dedupeTasks(plan_.tasks));
    }

private:
    // Patterns given here must be written in lower case, as the text was lowered once in the
    // constructor. They need no (?i).
    bool has(std::string_view pattern) const { return text::matches(requestText_, pattern); }

    // Rewords instead of removing, so the task keeps its id and its place and other tasks may go
    // on depending on it. Title and detail are judged separately: a sound title survives a detail
    // with an unsupported number.
    void replaceUnsupportedMetricsInTasks() {
        for (PlanTask& task : plan_.tasks) {
            if (unsupportedMetric(task.title, supportText_)) task.title = "Verify the measured outcome";
            if (unsupportedMetric(task.detail, supportText_))
                task.detail = "Compare the same scenario before and after; confirm a numerical target with the user if "
                              "needed.";
        }
    }

    // Only the whole title counts, whatever its case. "Inspect the affected code" goes, while
    // "Inspect the affected code in the parser" stays because it says something specific.
    void removeBoilerplateTasks() {
        std::erase_if(plan_.tasks, [](const PlanTask& task) {
            const std::string title = text::lower(task.title);
            return title == "implement the change" || title == "inspect the affected code" || title == "cover it with tests";
        });
    }

    // Assignment order matters: bug reads refactor. Patterns without word boundaries are meant as
    // stems, so "slow" also finds "slower" and "secur" finds "security".
    void computeSignals() {
        const TaskType type = analysis_.taskType;
        // "clean up.*code" as its words in turn: as one pattern its search held every "clean up" of
        // a long line against the rest of that line.
        static const text::Regex cleanUp("clean up"), code("code");
        // "Clean up the parser code" counts as a refactor because both words occur in that order.
        signals_.refactor =
            type == TaskType::refactor || text::matchesInOrder(requestText_, {&cleanUp, &code}) || has("refactor");
        // Refactoring wins over breakage: "refactor the weird parser" contains "weird" but gets no
        // bug flag, and so no root-cause steps or failure replay.
        signals_.bug = !signals_.refactor && (type == TaskType::bugfix || reportsBreakage(requestText_) ||
                                              has("bug|weird|doesnt work|doesn't work|not work"));
        signals_.performance = type == TaskType::performance || has("slow|forever|performance|latency");
        signals_.database = has("\\b(database|db|sql|query|queries)\\b");
        // The trailing \w* completes the stem, so "concurrently" and "concurrency" both match.
        signals_.concurrency = has("\\b(concurren|simultaneous|multiple users|under load)\\w*\\b");
        signals_.timeout = has("\\btime\\s?outs?\\b");
        signals_.animation = has("animat|transition|opening|closing");
        signals_.security = has("secur|login|authentic");
        signals_.interface = type == TaskType::ui || has("\\bui\\b|design|visual");
    }

    // One entry can become several, or none at all, and the order is kept. The new list is built
    // apart and swapped in at the end, because the plan's list is being iterated.
    void splitConfirmedRequirements() {
        std::vector<std::string> rewritten;
        for (const std::string& entry : plan_.confirmedRequirements)
            for (std::string& kept : splitConfirmedRequirement(entry, symptoms_, analysis_.confirmedRequirements))
                rewritten.push_back(std::move(kept));
        plan_.confirmedRequirements = std::move(rewritten);
    }

    // Makes sure exactly the reported symptoms are reproduced: it extends the first task that
    // already speaks of reproducing, or puts a new one in front. Without symptoms there is nothing
    // to reproduce and the plan stays as it is.
    void addReproductionStep() {
        if (symptoms_.empty()) return;
        auto found = std::find_if(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
            return text::matches(taskText(t), "(?i)\\b(?:reproduc\\w*|replay the reported|replay each reproduced)\\b");
        });
        if (found == plan_.tasks.end()) {
            std::vector<std::string> named;
            for (const std::string& s : symptoms_) named.push_back(symptomName(s, signals_.database));
            PlanTask step{freshId(plan_.tasks, "quality_reproduction"), "Reproduce the reported symptoms",
                          "Repeat the affected operation under the reported conditions and record which symptoms "
                          "occur: " + text::join(named, "; ") + ".",
                          {}};
            // Inserting may invalidate found, so the function returns right after it. The step
            // goes first, and as it has no dependencies and starts with "Reproduce",
            // moveObservationStepsFirst leaves it there.
            plan_.tasks.insert(plan_.tasks.begin(), std::move(step));
            return;
        }

        // Coverage is judged by the detail alone, although the task may have been found by its
        // title. A task titled "Reproduce the crash" with an empty detail can therefore still be
        // given its symptoms.
        std::vector<std::string> uncovered;
        // The symptoms end up in a list after a colon, so the verb form becomes a noun phrase:
        // "intermittently fails" turns into "intermittent failures".
        for (const std::string& s : symptoms_)
            if (!symptomCovered(s, found->detail))
                uncovered.push_back(text::replaceAll(s, "(?i)\\bintermittently\\s+fail(?:s|ed)?\\b", "intermittent failures"));
        if (!uncovered.empty()) {
            // Closes the old text before another sentence follows: "Open the page " becomes "Open
            // the page." An existing full stop, exclamation mark or question mark is kept, and
            // empty text gets no stray full stop.
            std::string old = text::trimWhitespaceAndNewlines(found->detail);
            if (!old.empty() && !text::endsWith(old, ".") && !text::endsWith(old, "!") && !text::endsWith(old, "?"))
                old += ".";
            found->detail = appendSentence(old, "The reproduction should cover: " + text::join(uncovered, "; ") + ".");
        }
        // An intermittent symptom cannot be promised on every run, so "steps that consistently
        // trigger the failure" becomes "steps that may reproduce the failure".
        if (std::any_of(symptoms_.begin(), symptoms_.end(),
                        [](const std::string& s) { return text::containsCaseInsensitive(s, "intermittent"); }))
            found->detail = text::replaceAll(found->detail, "(?i)\\bconsistently\\s+(?:trigger|cause)\\b", "may reproduce");
    }

    // Takes out solutions the user did not ask for and keeps them as candidates for
    // offerHypotheses. An open-ended request is filtered strictly and returns early; other
    // requests get the milder filter below, and only for some task types.
    void withdrawRemedies() {
        // Bare means that the request gives nothing concrete to hold on to: no key terms, no
        // conditions and no addition asked for.
        const bool bare = analysis_.keyTerms.empty() && !analysis_.hasConditions &&
                          !SemanticValidator::requestedAddition(searchText_).has_value();
        const bool openEnded = Playbook::underspecified(analysis_).has_value();
        auto prescriptive = [](const std::string& line) { return prescribes(line, remedyPattern); };

        // With no clear target, only observing tasks whose detail prescribes nothing remain, plus
        // fix steps if the user asked for a fix. The predicate returns true for tasks to remove.
        if (openEnded) {
            removeTasks(plan_, [&](const PlanTask& task) {
                if (asksFix_ && isFixStep(task.title)) return false;
                return !(Lex::isObservation(task.title) && !prescriptive(task.detail));
            }, remedyCandidates_);
            withdrawSuggestions(prescriptive);
            // Assignment, not appending: the criteria and checks that came with the plan rested on
            // a target the request never gave. Later steps may still add to both lists.
            plan_.successCriteria = {"Each proposed change identifies an observed problem and evidence; unresolved "
                                     "policy decisions are explicitly reported."};
            plan_.verificationInstructions = {"Inspect existing behavior and policy before choosing checks; verify "
                                              "confirmed changes against that baseline and report actual results."};
            return;
        }

        const TaskType type = analysis_.taskType;
        const bool evidenceType =
            type == TaskType::performance || type == TaskType::bugfix || type == TaskType::investigation;
        // Goes on for evidence types in any case, and for "other" or "ui" only when the request is
        // bare. A UI request with key terms returns here, a bugfix with key terms does not, and a
        // refactor or test request always returns.
        if (!(evidenceType || type == TaskType::other || type == TaskType::ui) || !(bare || evidenceType)) return;
        // A task goes only if all four conditions hold. Just the title is judged; a prescriptive
        // detail under an acceptable title is left for rewriteDetails.
        removeTasks(plan_, [&](const PlanTask& task) {
            return !isFixStep(task.title) && prescriptive(task.title) && !Lex::isObservation(task.title) &&
                   !explicitlyRequested(task.title, searchText_);
        }, remedyCandidates_);
        // Hedged wording stays, since such a line already presents the remedy as a possibility.
        withdrawSuggestions([&](const std::string& line) {
            return prescriptive(line) && !text::matches(line, hedgePattern) && !explicitlyRequested(line, searchText_);
        });
    }

    // Splits the suggestions in order. What is withdrawn moves to remedyCandidates_ instead of
    // being lost, so that it can return as a hypothesis.
    template <typename Predicate>
    void withdrawSuggestions(Predicate withdraw) {
        std::vector<std::string> kept;
        for (const std::string& line : plan_.suggestedDecisions) {
            if (withdraw(line))
                remedyCandidates_.push_back(line);
            else
                kept.push_back(line);
        }
        plan_.suggestedDecisions = std::move(kept);
    }

    // Handles tasks that survived withdrawRemedies but whose details still prescribe. The first
    // matching branch wins and replaces the whole detail, while the title, id and dependencies
    // stay. The connection-pool branch needs no remedy in the text; the title alone is enough.
    void rewriteDetails() {
        for (PlanTask& task : plan_.tasks) {
            if (isFixStep(task.title) && prescribes(task.detail, remedyPattern) &&
                !explicitlyRequested(task.detail, searchText_))
                task.detail = "Make a focused change supported by the diagnostic evidence.";
            else if (Lex::isObservation(task.title) && hasUnrequestedRemedy(task.detail, searchText_))
                task.detail = "Inspect the current behavior and gather evidence; treat changes as candidates until the "
                              "cause is confirmed.";
            else if (text::matches(task.title, "(?i)\\bconnection\\s*pool"))
                task.detail = "Check waits, exhaustion, and configured limits under the reported workload; treat pool "
                              "capacity as a candidate until metrics confirm it.";
        }
    }

    // Folds the withdrawn remedies into a single suggestion, worded so that nobody takes them for
    // instructions. It adds nothing when no candidate is left.
    void offerHypotheses() {
        if (remedyCandidates_.empty()) return;
        std::vector<std::string> offered;
        for (const std::string& c : hypothesisCandidates(remedyCandidates_, signals_.concurrentTimeout(), plan_)) {
            // Four at most, taken in the order given, so the line stays readable.
            if (offered.size() == 4) break;
            // Spaces and full stops at the ends would clash with the separator: "Add a cache." and
            // "Raise the limit" join as "Add a cache; Raise the limit".
            offered.push_back(text::trimCharacters(c, U" ."));
        }
        if (offered.empty()) return;
        plan_.suggestedDecisions.push_back("Possible causes or approaches to evaluate only if evidence supports them: " +
                                           text::join(offered, "; ") + ". These are hypotheses, not prescribed fixes.");
    }

    // The first match decides, so the order is a ranking: a request flagged for both performance
    // and interface gets the performance steps. The last return catches the rest, so the list is
    // never empty.
    std::vector<TemplateStep> templateSteps() const {
        if (signals_.refactor)
            return {{"Map behavior and callers",
                     "Identify responsibilities, callers and existing coverage before restructuring."},
                    {"Refactor in reviewable changes",
                     "Keep observable behavior and supported interfaces identical; compare results with the baseline."}};
        if (signals_.bug)
            return {{"Locate and reproduce", "Inspect the existing implementation; record reproducible symptoms, "
                                             "triggers, and expected versus observed behavior."},
                    {"Trace the root cause", "Follow the failing path and collect evidence before choosing a fix."},
                    {"Fix confirmed issues", "Make focused changes for reproduced problems; report issues that could not "
                                             "be reproduced."}};
        if (signals_.performance)
            return {{"Establish a baseline", "Reproduce the slow operation with representative inputs and measure "
                                             "elapsed time and resource use."},
                    {"Profile before changing code", "Identify the measured bottleneck, make a focused improvement, and "
                                                     "repeat the same measurement."}};
        if (signals_.security)
            return {{"Review the existing security boundary", "Inspect the current login flow, trust boundaries and "
                                                              "failure handling; identify demonstrable weaknesses."},
                    {"Address confirmed weaknesses", "Use the project's existing mechanisms; propose policy changes for "
                                                     "confirmation rather than choosing them silently."}};
        if (signals_.interface)
            return {{"Inspect the current interface", "Identify concrete usability or visual issues in representative "
                                                      "states and confirm the intended scope."},
                    {"Apply focused improvements", "Use existing design conventions and components; justify each change "
                                                   "by an observed issue."}};
        if (analysis_.taskType == TaskType::investigation)
            return {{"Trace the relevant implementation", "Gather evidence from the actual code and reproduce the "
                                                          "reported behavior."},
                    {"Report findings", "Separate confirmed findings from hypotheses and recommend next steps with "
                                        "supporting evidence."}};
        if (analysis_.taskType == TaskType::test)
            return {{"Map scenarios to behavior", "Inspect the implementation and existing tests to establish expected "
                                                  "outcomes."},
                    {"Cover meaningful cases", "Add targeted assertions for the requested scenarios, including boundary "
                                               "and failure cases where relevant."}};
        return {{"Inspect integration points", "Read the relevant implementation and existing conventions; resolve "
                                               "discoverable details from the code."},
                {"Implement the requested behavior", "Keep changes scoped to the request; flag unresolved product "
                                                     "decisions instead of assuming them."}};
    }

    void addTemplateSteps() {
        // A plan with at least two tasks, one of them investigating, already has a shape of its
        // own; generic steps would only dilute it.
        if (plan_.tasks.size() >= 2 && hasInvestigation(plan_)) return;
        std::vector<std::string> texts;
        for (const PlanTask& task : plan_.tasks) texts.push_back(taskText(task));
        // Built once before the loop, so steps added here do not count as existing for the ones
        // after them.
        const std::string existing = text::lower(text::join(texts, " "));
        const std::vector<TemplateStep> steps = templateSteps();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (text::contains(existing, text::lower(steps[i].title))) continue;
            // The number is the step's place in the template, not a running count: if the first is
            // skipped, the second still gets "quality1".
            plan_.tasks.push_back({freshId(plan_.tasks, "quality" + std::to_string(i)), steps[i].title, steps[i].detail, {}});
        }
    }

    // The performance template mentions a baseline, so this mainly serves plans that kept their
    // own tasks. A measuring verification instruction is enough to make the step unnecessary.
    void addMeasureStep() {
        static constexpr std::string_view measuring = "(?i)\\b(?:profile|profiling|measure|measurement|baseline|benchmark)\\w*\\b";
        if (!signals_.performance || anyTaskText(plan_.tasks, measuring) ||
            anyOf(plan_.verificationInstructions, measuring))
            return;
        plan_.tasks.push_back({freshId(plan_.tasks, "quality_measure"), "Profile the reported slow path",
                               "Measure the same workload before and after the change.", {}});
    }

    // Gives a request for a fix a task that does the fixing, in case the plan only observes and
    // tests.
    void addFixStep() {
        if (!asksFix_ || std::any_of(plan_.tasks.begin(), plan_.tasks.end(),
                                     [](const PlanTask& t) { return isFixStep(t.title); }))
            return;
        PlanTask step{freshId(plan_.tasks, "quality_fix"), "Fix confirmed issues",
                      "Make the smallest change that addresses each reproduced problem; report anything that could not "
                      "be reproduced.",
                      {}};
        // The fix must come before the task that checks it. Without such a task the search returns
        // end() and the insert simply appends.
        auto firstCheck = std::find_if(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
            return text::matches(t.title, "(?i)\\b(?:test|tests|verify|validate)\\b");
        });
        plan_.tasks.insert(firstCheck, std::move(step));
    }

    // Only tasks without dependencies move, as one that needs another task could otherwise land
    // ahead of it. The order within both groups is kept: Fix A, Inspect B, Test C, Locate D
    // becomes Inspect B, Locate D, Fix A, Test C.
    void moveObservationStepsFirst() {
        std::stable_partition(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
            return t.dependsOn.empty() &&
                   text::matches(t.title, "(?i)^(?:locate|find|inspect|review|map|establish|reproduce|trace|investigate)\\b");
        });
    }

    // Turns each symptom into criteria someone can observe, drops those that other steps cover
    // better, then adds what fits and is new.
    void addObservableChecks() {
        std::vector<std::string> checks;
        for (const std::string& s : symptoms_)
            for (std::string& check : observableChecks(s)) checks.push_back(std::move(check));
        checks = PromptOptimizer::dedupe(checks);

        auto drop = [&](std::string_view phrase, bool ignoringCase) {
            std::erase_if(checks, [&](const std::string& c) {
                return ignoringCase ? text::containsCaseInsensitive(c, phrase) : text::contains(c, phrase);
            });
        };
        if (signals_.refactor) drop("reported failure", false);
        if (signals_.concurrentTimeout())
            checks.clear();
        else if (signals_.performance)
            drop("reported slow operation", true);
        // A specific re-test of what misbehaved makes the generic failure replay redundant. The
        // not-working re-test says "each interaction reported", so the singular must count too.
        if (std::any_of(checks.begin(), checks.end(), [](const std::string& c) {
                return text::contains(c, "button actions") || text::contains(c, "interactions reported as not working") ||
                       text::contains(c, "interaction reported as not working") ||
                       text::contains(c, "froze the interface");
            }))
            drop("reproduction that exposed the reported failure", false);

        for (const std::string& check : checks) {
            // Adding stops at six criteria: a plan with four takes two more. Criteria that were
            // already there are never cut.
            if (plan_.successCriteria.size() > 5) continue;
            // Compares with the growing list, so two similar checks from different symptoms do not
            // both get in.
            if (std::any_of(plan_.successCriteria.begin(), plan_.successCriteria.end(),
                            [&](const std::string& c) { return PromptOptimizer::semanticallySimilar(c, check); }))
                continue;
            plan_.successCriteria.push_back(check);
        }
    }

    // Adds at most one suggestion, for the first clause that mentions an API together with a
    // failure word. A clause that parses as a directive is skipped: "don't break the API" is an
    // instruction, not a report of a failure.
    void suggestApiTrace() {
        for (const std::string& clause : SemanticValidator::clauses(searchText_)) {
            if (SemanticValidator::parse(clause).empty() && text::matches(clause, "(?i)\\bapi\\b") &&
                text::matches(clause, "(?i)\\b(fail|error|timeout|time out|hang|crash|slow|break)\\w*\\b")) {
                extras_.emplace_back("Trace a failing API request through validation, handling and response "
                                     "generation; inspect error evidence before changing response behavior.");
                return;
            }
        }
    }

    // Makes sure that a database request has a diagnostic step, preferably by extending a task
    // that fits. A title about queries is a better match than a mere mention, so titles are
    // searched first.
    void addDatabaseDiagnostics() {
        if (!signals_.database) return;
        if (signals_.concurrentTimeout()) {
            addConcurrentTimeoutDiagnostics();
            return;
        }
        auto target = std::find_if(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
            return text::matches(t.title, "(?i)\\b(query plan|queries)\\b");
        });
        if (target == plan_.tasks.end())
            target = std::find_if(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
                return text::matches(taskText(t), "(?i)\\b(database|query|sql)\\w*\\b");
            });
        static constexpr std::string_view sentence =
            "Inspect query plans, timings and access patterns; treat bottlenecks as hypotheses until diagnostics "
            "support them.";
        if (target == plan_.tasks.end())
            plan_.tasks.push_back({freshId(plan_.tasks, "quality_db_diagnostics"), "Inspect database query plans",
                                   std::string(sentence), {}});
        else if (!text::containsCaseInsensitive(target->detail, "query plans"))
            target->detail = appendSentence(target->detail, sentence);
    }

    // Gathers the diagnosis in one task: it first strips diagnostic advice from the reproduction
    // steps, then picks or creates the target and adds the causes it does not mention yet.
    void addConcurrentTimeoutDiagnostics() {
        // A reproduction that prescribes the diagnosis would pre-empt the diagnostic step below.
        static const text::Regex prescriptiveSentence(
            "(?i)^(?:under the same load|change only measured causes|consider indexes only)\\b");
        for (PlanTask& task : plan_.tasks) {
            if (!text::matches(task.title, "(?i)^reproduce\\b")) continue;
            // The detail is cut at each full stop followed by a space and rejoined the same way:
            // "Open ten sessions. Under the same load, check locks. Record errors." becomes "Open
            // ten sessions. Record errors."
            std::vector<std::string> sentences = text::split(task.detail, ". ");
            std::erase_if(sentences, [](const std::string& s) { return prescriptiveSentence.matches(s); });
            task.detail = text::join(sentences, ". ");
        }

        // Tasks that reproduce, fix, test or verify have a different job and must not receive the
        // list of causes, even if they mention a query.
        static constexpr std::string_view excluded = "(?i)^reproduce\\b|^fix\\b|^test\\b|^verify\\b";
        auto target = std::find_if(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
            return !text::matches(t.title, excluded) && text::matches(t.title, "(?i)\\b(?:query|sql|profile|performance)\\b");
        });
        if (target == plan_.tasks.end())
            target = std::find_if(plan_.tasks.begin(), plan_.tasks.end(), [](const PlanTask& t) {
                return !text::matches(t.title, excluded) &&
                       text::matches(taskText(t), "(?i)\\b(?:database|connection pool)\\b");
            });
        if (target == plan_.tasks.end()) {
            plan_.tasks.push_back({freshId(plan_.tasks, "quality_db_diagnostics"), "Inspect database performance", "", {}});
            // push_back may reallocate, so the iterator has to be taken anew. The empty detail
            // does not last: the new title mentions none of the causes, so all six are added
            // below.
            target = plan_.tasks.end() - 1;
        }

        // Each pair holds the wording to add and a pattern that shows the cause is already
        // mentioned. The pool pattern accepts both orders within 35 characters, so "pool capacity"
        // and "limit of the pool" both count.
        static const std::array<std::pair<const char*, const char*>, 6> causes{{
            {"query plans and access patterns", "(?i)\\bquery plans?|access patterns?\\b"},
            {"connection-pool waits or exhaustion",
             "(?i)(?:connection\\s*pool|pool).{0,35}\\b(?:wait|exhaustion|capacity|limit|reuse)\\b|\\b(?:wait|exhaustion|"
             "capacity|limit|reuse)\\b.{0,35}(?:connection\\s*pool|pool)"},
            {"lock contention", "(?i)\\b(lock contention|deadlock)\\b"},
            {"timeout evidence", "(?i)\\btimeout(?:s| evidence)?\\b"},
            {"CPU, memory, or I/O saturation", "(?i)\\b(cpu|memory|i/o|resource saturation)\\b"},
            {"consider indexes only when query-plan evidence supports them", "(?i)\\bindex(?:es)?\\b"},
        }};
        const std::string covered = taskText(*target);
        std::vector<std::string> missing;
        // Causes are added in table order. A task titled "Profile the slow report" whose detail
        // reads "Check lock contention and CPU load" already has two of them, so the other four
        // are added.
        for (const auto& [cause, mentioned] : causes)
            if (!text::matches(covered, mentioned)) missing.emplace_back(cause);
        if (missing.empty()) return;
        target->detail = appendSentence(target->detail, "Under the reported concurrent workload, inspect " +
                                                            text::join(missing, ", ") +
                                                            " as candidate causes. Change only measured causes.");
    }

    // Any instruction to run tests, a build or a type checker satisfies the first check, so the
    // general line is added only when there is none. The replay line is for bugs alone, since it
    // needs a failure to replay.
    void addVerification() {
        if (!anyOf(plan_.verificationInstructions, "(?i)run.*(?:tests|build|type checker)"))
            plan_.verificationInstructions.emplace_back(
                "Run the relevant existing tests and build; report commands, results and checks that could not run.");
        static constexpr std::string_view replay =
            "Replay each reproduced failure after the fix and exercise adjacent existing interactions; distinguish "
            "automated regression coverage from manual observations.";
        if (signals_.bug && !holds(plan_.verificationInstructions, replay))
            plan_.verificationInstructions.emplace_back(replay);
    }

    // One fixed criterion for each kind of request that applies, collected first and then added
    // while there is room.
    void addCriteriaByKind() {
        std::vector<std::string_view> lines;
        if (signals_.animation) lines.push_back("Each transition completes without visible snapping or unexpected state changes.");
        if (signals_.refactor)
            lines.push_back("Representative inputs produce the same observable outputs before and after restructuring.");
        if (signals_.security)
            lines.push_back("Each implemented security change addresses a weakness supported by evidence and is checked "
                            "against the existing sign-in policy.");
        if (signals_.interface)
            lines.push_back("The before-and-after comparison verifies the specific visual issues identified in the "
                            "current interface without changing unrelated behavior.");
        if (analysis_.taskType == TaskType::investigation)
            lines.push_back("Findings are supported by code or runtime evidence, and unresolved causes are labeled as "
                            "unknown.");
        for (std::string_view line : lines)
            if (plan_.successCriteria.size() <= 4 && !holds(plan_.successCriteria, line))
                plan_.successCriteria.emplace_back(line);
    }

    // Applies when the user forbids breaking existing behavior or functionality in those very
    // words. It ignores the size limits above, because this is the user's own condition, and is
    // skipped if a criterion already says the same in one of the listed ways.
    void addPreservationCriterion() {
        const std::vector<SemanticValidator::Directive> directives = SemanticValidator::directives(searchText_);
        const bool forbidsBreaking = std::any_of(directives.begin(), directives.end(), [](const auto& d) {
            const std::string object = text::lower(d.objectText);
            return d.kind == Kind::prohibit && d.verb == "break" &&
                   (object == "existing behavior" || object == "existing functionality");
        });
        if (!forbidsBreaking ||
            anyOf(plan_.successCriteria,
                  "(?i)(?:does not|doesn't|never) break (?:existing behavior|existing functionality)|preserv(?:es|e|ed) "
                  "existing (?:behavior|functionality)|existing (?:behavior|functionality) remains unchanged|previously "
                  "working behavior remains unchanged"))
            return;
        plan_.successCriteria.emplace_back("Previously working behavior remains unchanged in the reproduced scenarios.");
    }

    // The objects keep the user's wording; preservationFilter uses them to judge the criteria.
    std::vector<std::string> preserveObjects() const {
        std::vector<std::string> objects;
        for (const auto& d : SemanticValidator::directives(searchText_))
            if (d.kind == Kind::preserve) objects.push_back(d.objectText);
        return objects;
    }

    // Adds one measuring instruction and one matching criterion, both without a number, since a
    // target the user never gave would be invented. They are added whatever the size of the lists.
    void addPerformanceChecks() {
        if (!signals_.performance) return;
        const bool concurrent = signals_.concurrentTimeout();
        // The plan's own load-test and latency instructions go first, so the single instruction
        // below replaces them instead of standing beside near copies.
        if (concurrent)
            std::erase_if(plan_.verificationInstructions, [](const std::string& line) {
                return text::matches(line, "(?i)\\b(?:load tests?|query latency|benchmark|measure.*performance|"
                                           "compare.*workload)\\b") ||
                       text::matches(line, "(?i)\\b(?:monitor|track|check)\\b.*\\b(?:database )?performance metrics\\b");
            });
        const std::string verification =
            concurrent ? "Repeat the same concurrent workload before and after; record latency and timeout/failure "
                         "observations without inventing a target."
                       : "Measure the same representative workload before and after; report the observed result "
                         "without inventing a target.";
        const std::string criterion =
            concurrent ? "Under the same concurrent workload, the reported timeouts and intermittent failures no longer "
                         "reproduce; record latency before and after."
                       : "The reported slow operation shows lower measured latency on the same representative workload, "
                         "with no invented numerical target.";
        appendUnlessSameGuidance(plan_.verificationInstructions, verification);
        appendUnlessSameGuidance(plan_.successCriteria, criterion);
    }

    // Compares by meaning through sameGuidance, as the plan may already give this advice in other
    // words.
    static void appendUnlessSameGuidance(std::vector<std::string>& lines, const std::string& line) {
        if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return sameGuidance(l, line); }))
            lines.push_back(line);
    }

    // Removes suggestions that repeat what the plan already states elsewhere. Tasks, verification,
    // criteria and, where present, the three guidance lists all count; only the suggestions are
    // changed.
    void dedupeSuggestionsAgainstPlan() {
        std::vector<std::string> against;
        for (const PlanTask& task : plan_.tasks) against.push_back(taskText(task));
        against.insert(against.end(), plan_.verificationInstructions.begin(), plan_.verificationInstructions.end());
        against.insert(against.end(), plan_.successCriteria.begin(), plan_.successCriteria.end());
        if (plan_.guidance) {
            for (const auto* list : {&plan_.guidance->investigate, &plan_.guidance->goodLooksLike, &plan_.guidance->avoid})
                against.insert(against.end(), list->begin(), list->end());
        }
        plan_.suggestedDecisions = semanticDedupe(plan_.suggestedDecisions, against);
    }

    PromptPlan& plan_;
    const RequestAnalysis& analysis_;
    // Keeps the original case. It must stay declared before requestText_, which is built from it,
    // because members are initialized in declaration order.
    const std::string searchText_;
    const std::string requestText_;
    // The request plus the retrieved sources; used only to judge whether a number has support,
    // never to detect what the user asked for.
    std::string supportText_;
    Signals signals_;
    bool asksFix_ = false;
    std::vector<std::string> symptoms_;
    // Withdrawn remedies, waiting for offerHypotheses to turn them into one cautious suggestion.
    std::vector<std::string> remedyCandidates_;
    // Suggestions that arise after pruning. They wait here until guide appends them to the plan's
    // own.
    std::vector<std::string> extras_;
};

}  // namespace

// Changes the plan in place and returns labels for the problems found. An empty result does not
// mean the plan is unchanged: without guidance, cleanUp may still remove lines while no labels are
// collected.
std::vector<std::string> repair(PromptPlan& plan, const RequestAnalysis& analysis,
                                const std::optional<RetrievedContext>& context) {
    const bool guidance = needsGuidance(analysis);
    std::vector<std::string> labels;
    if (guidance) {
        // Taken before the pass starts, so the labels describe the plan as it arrived and not its
        // repaired state.
        labels = issues(plan, analysis);
    } else if (std::none_of(plan.successCriteria.begin(), plan.successCriteria.end(),
                            [](const std::string& c) { return genericCriterion(c); })) {
        return {};
    }
    Repair pass(plan, analysis, context);
    pass.cleanUp();
    if (guidance) pass.guide();
    return labels;
}

}  // namespace lumeno::PromptQuality
