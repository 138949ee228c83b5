/*
 * Decides which parts of a request are still unstated by running keyword tests over it, then
 * splits those parts into questions for the user and instructions for the agent. The task type
 * picks a fixed table of items, and each item is tested against the request joined with its
 * relevant workspace notes, in lower case. An item whose test finds nothing stays open. Both
 * public functions work out that open list afresh, so given the same analysis and context they
 * never report the same item twice between them. The tables are built once and stay unchanged.
 */
#include "PromptEngineering/RequirementChecklist.hpp"

#include "Text/Text.hpp"

#include <set>
#include <string_view>

namespace lumeno::RequirementChecklist {

namespace {

// One detector may serve items of several task types: scope answers for five of them, acceptance
// for four. Widening a keyword list in covered() therefore closes items in every table that names
// the detector.
enum class Detector {
    reproduction,
    expectedActual,
    errorEvidence,
    acceptance,
    scope,
    compatibility,
    metric,
    target,
    behaviorPreservation,
    testScenarios,
    testOutcomes,
    uiStates,
    platform,
    audience,
    documentationLocation,
    environment,
    rollback,
    investigationQuestion,
    evidence,
};

struct Item {
    // Views into string literals, which live as long as the program, so items can be held by
    // pointer without owning any text.
    std::string_view id;
    // Reaches the user only when discoverable is empty; otherwise the agent gets that line in
    // place of the question.
    std::string_view question;
    Detector detector;
    // The line for the agent when it can find the answer itself; empty when only the user can.
    std::string_view discoverable;
};

// All ten tables are built on the first call, and the returned reference stays valid afterwards.
// Order within a table matters, because it is the order of the questions and instruction lines.
const std::vector<Item>& items(TaskType taskType) {
    using D = Detector;
    static const std::vector<Item> feature{
        {"feature.acceptance", "What observable result will tell us this feature is done?", D::acceptance, {}},
        {"feature.scope", "What should this change include or leave untouched?", D::scope, {}},
        {"feature.compatibility", "What existing behavior or compatibility must be preserved?", D::compatibility, {}},
    };
    // Nothing here can be looked up in the repository, so every open item of a bug report goes to
    // the user.
    static const std::vector<Item> bugfix{
        {"bug.reproduction", "What steps or conditions reproduce the bug?", D::reproduction, {}},
        {"bug.expected_actual", "What did you expect, and what happened instead?", D::expectedActual, {}},
        {"bug.error_evidence", "Is there an error message, log, or stack trace to include?", D::errorEvidence, {}},
    };
    static const std::vector<Item> refactor{
        {"refactor.behavior", "Must externally visible behavior remain exactly the same?", D::behaviorPreservation,
         {}},
        {"refactor.scope", "Which callers or parts of the code are in scope?", D::scope,
         "Find the callers of the code being refactored to establish what is in scope."},
        {"refactor.validation", "Which checks should confirm the refactor is safe?", D::testScenarios,
         "Identify the existing tests that cover this code and run them before and after."},
    };
    static const std::vector<Item> test{
        {"test.scenarios", "Which specific scenarios should the tests cover?", D::testScenarios, {}},
        {"test.outcomes", "What should each scenario expect or assert?", D::testOutcomes, {}},
        {"test.scope", "Which behavior or component should remain out of scope?", D::scope,
         "Check the existing tests to see what is already covered before adding new ones."},
    };
    static const std::vector<Item> docs{
        {"docs.audience", "Who is the documentation for, and what should they be able to do?", D::audience, {}},
        {"docs.location", "Where should the documentation live?", D::documentationLocation,
         "Check where the project keeps its existing documentation and follow it."},
        {"docs.examples", "Should it include examples or troubleshooting guidance?", D::acceptance,
         "Look at neighboring documentation to see whether it includes examples, and match it."},
    };
    // "Reduce p95 latency below 200 ms" closes metric through "latency" and target through "below
    // ". The workload stays open, so the user is asked nothing and the agent is told to find a
    // benchmark.
    static const std::vector<Item> performance{
        {"performance.metric", "Which performance metric or operation should improve?", D::metric, {}},
        {"performance.target", "What target or acceptable improvement should it reach?", D::target, {}},
        {"performance.workload", "What workload or environment should be used to measure it?", D::environment,
         "Find an existing benchmark or realistic workload in the repository to measure with."},
    };
    static const std::vector<Item> ui{
        {"ui.states", "Which empty, loading, error, or success states should the UI cover?", D::uiStates, {}},
        {"ui.platform", "Which platform, size, or accessibility constraints matter?", D::platform, {}},
        {"ui.interaction", "What should happen for the main user interaction?", D::acceptance, {}},
    };
    static const std::vector<Item> investigation{
        {"investigation.question", "What specific question should the investigation answer?",
         D::investigationQuestion, {}},
        {"investigation.evidence", "What evidence or output should the findings include?", D::evidence,
         "Report findings with file references and the commands you ran."},
    };
    static const std::vector<Item> config{
        {"config.environment", "Which environment or configuration target is involved?", D::environment,
         "Find the existing configuration for each environment before changing any of them."},
        {"config.secrets", "Are there secret-handling or access constraints?", D::scope, {}},
        {"config.rollback", "What rollback or recovery behavior is required?", D::rollback, {}},
    };
    // Also the fallback for a task type that the switch below does not name.
    static const std::vector<Item> other{
        {"other.outcome", "What outcome should the completed work produce?", D::acceptance, {}},
        {"other.boundary", "What should remain unchanged?", D::scope, {}},
    };
    switch (taskType) {
    case TaskType::feature: return feature;
    case TaskType::bugfix: return bugfix;
    case TaskType::refactor: return refactor;
    case TaskType::test: return test;
    case TaskType::docs: return docs;
    case TaskType::performance: return performance;
    case TaskType::ui: return ui;
    case TaskType::investigation: return investigation;
    case TaskType::config: return config;
    case TaskType::other: return other;
    }
    return other;
}

// The lower-cased text cut at every character that is neither a letter nor a number, keeping
// words of at least minimumLength characters.
std::vector<std::string> wordsOf(std::string_view text, std::size_t minimumLength) {
    std::vector<std::string> out;
    std::u32string word;
    // Ends the current word. Empty words are dropped here, so two separators in a row add nothing,
    // and a minimum length of 0 keeps every real word.
    auto flush = [&] {
        if (!word.empty()) {
            std::string w = text::fromUtf32(word);
            if (text::length(w) >= minimumLength) out.push_back(std::move(w));
            word.clear();
        }
    };
    // Working on code points keeps an accented letter from being split into bytes. The parameter
    // does not hide the namespace of the same name, since a name before :: is looked up only among
    // namespaces and types.
    for (char32_t c : text::toUtf32(text::lower(text))) {
        if (text::isLetterOrNumber(c)) {
            word.push_back(c);
        } else {
            flush();
        }
    }
    // Text that ends in a word has no separator after it, so the last word has to be ended here.
    flush();
    return out;
}

std::set<std::string> wordSet(std::string_view text) {
    // Four characters is the cut-off that leaves out words such as "the", "and" or "fix", which
    // would otherwise link unrelated notes to a request. The set makes a repeated word count once.
    std::vector<std::string> words = wordsOf(text, 4);
    return {words.begin(), words.end()};
}

// The request and the workspace notes that bear on it: every note when the request speaks of
// notes, else each note sharing at least two longer words with the request.
std::string relevantSupportingText(const std::string& request, const std::vector<std::string>& notes) {
    std::vector<std::string> parts{request};
    // Matches "note" or "notes" as a whole word, so "notebook" does not pull in every note.
    if (text::matches(request, "\\bnotes?\\b", true)) {
        parts.insert(parts.end(), notes.begin(), notes.end());
    } else if (!notes.empty()) {
        const std::set<std::string> requestWords = wordSet(request);
        for (const std::string& note : notes) {
            std::size_t shared = 0;
            // Adds 0 or 1 for each distinct word. For "Fix login timeout" the request words are
            // "login" and "timeout"; the note "Login timeout is 30 seconds" shares both and is
            // kept, while "Login page" shares one and is left out.
            for (const std::string& word : wordSet(note)) shared += requestWords.count(word);
            if (shared >= 2) parts.push_back(note);
        }
    }
    // The line break keeps a keyword phrase from being formed by the end of one part and the start
    // of the next.
    return text::join(parts, "\n");
}

// The keyword tables: lower case; a trailing blank is part of the keyword, so "when " does not
// match "whenever".
bool covered(Detector detector, const std::string& lowered, const std::optional<RetrievedContext>& context) {
    using D = Detector;
    const std::string& t = lowered;
    switch (detector) {
    case D::reproduction:
        return text::containsAny(t, {"when ", "after ", "before ", "steps to reproduce", "reproduces", "on launch",
                                     "on submit", "click ", "enter "});
    case D::expectedActual:
        // Both halves are needed: "it should save" states only the expectation and stays open,
        // while "it should save but shows an error" closes the item. "instead of" satisfies both
        // lists by itself.
        return text::containsAny(t, {"expected", "expect ", "should ", "instead of", "rather than"}) &&
               text::containsAny(t, {"actual", "instead", "currently", "but ", "shows ", "returns ", "happens"});
    case D::errorEvidence: {
        static const std::set<std::string, std::less<>> evidenceWords{"error", "exception", "stack",
                                                                      "trace", "log",       "crash"};
        // Compares whole words, unlike the substring tests of the other detectors, so "login" or
        // "catalog" is not taken for "log".
        for (const std::string& word : wordsOf(t, 0))
            if (evidenceWords.count(word)) return true;
        // A quoted message is taken for the error text itself.
        return text::contains(t, "\"") || text::contains(t, "'");
    }
    case D::acceptance:
        return text::containsAny(t, {"acceptance", "done when", "success criteria", "should ", "must ", "will ",
                                     "test ", "tests ", "works when", "be able to", "enable ", "allow ", "support "});
    case D::scope:
        return text::containsAny(t, {"only ", "scope", "in scope", "out of scope", "leave ", "without changing",
                                     "don't change", "do not change", "keep ", "preserve ", "as well as", "both "});
    case D::compatibility:
        return text::containsAny(t, {"compatible", "compatibility", "backward", "backwards", "existing behavior",
                                     "existing api", "don't break", "do not break", "preserve ", "keep "});
    case D::metric:
        return text::containsAny(t, {"latency", "throughput", "memory", "cpu", "fps", "p95", "p99", "requests per",
                                     "time to", "metric"});
    case D::target:
        return text::containsAny(t, {"target", "under ", "below ", "less than", "at most", "no more than", "by ", "%",
                                     "ms", "seconds", "twice", "double"});
    case D::behaviorPreservation:
        // Asks for a full phrase about behavior. "Extract the parser without changing behavior"
        // closes this item and, through "without changing", the scope item as well; "without
        // changing" alone closes only scope.
        return text::containsAny(t, {"behavior unchanged", "behaviour unchanged", "same behavior", "same behaviour",
                                     "no behavior change", "without changing behavior", "without changing behaviour",
                                     "preserve behavior", "preserve behaviour"});
    case D::testScenarios:
        return text::containsAny(t, {"scenario", "test case", "test cases", "when ", "given ", "for example",
                                     "for instance"});
    case D::testOutcomes:
        return text::containsAny(t, {"expect", "assert", "should ", "returns ", "contains ", "equals", "fails",
                                     "passes", "expected result"});
    case D::uiStates:
        return text::containsAny(t, {"empty state", "loading", "error state", "success state", "empty,", "loading,",
                                     "error,", "all states"});
    case D::platform:
        // The one detector that reads the context directly: a framework known from the workspace
        // counts as an answer even if the text names no platform. The others see the context only
        // through its notes.
        return text::containsAny(t, {"macos", "ios", "android", "web", "desktop", "mobile", "accessibility",
                                     "screen reader", "keyboard", "small screen", "large screen"}) ||
               (context && !context->frameworks.empty());
    case D::audience:
        return text::containsAny(t, {"for developers", "for users", "for admins", "audience", "beginner", "new user",
                                     "operator", "who use"});
    case D::documentationLocation:
        return text::containsAny(t, {"readme", "docs/", "documentation", "wiki", "guide", "reference page"});
    case D::environment:
        return text::containsAny(t, {"production", "staging", "development", "local", "environment", "deploy",
                                     "deployment", "workload", "traffic", "dataset"});
    case D::rollback: return text::containsAny(t, {"rollback", "roll back", "revert", "recovery", "restore"});
    case D::investigationQuestion:
        return text::containsAny(t, {"why ", "whether ", "which ", "where ", "how ", "find out", "determine ",
                                     "investigate whether"});
    case D::evidence:
        return text::containsAny(t, {"evidence", "logs", "trace", "file references", "line numbers", "reproduction",
                                     "report back", "summarize"});
    }
    // A detector without a case counts as not covered, so its item is reported as open rather than
    // silently dropped.
    return false;
}

// A plain rename or a plain change of one thing to another needs no questions, and neither
// does a trivial request of no particular kind.
bool needsNoChecklist(const RequestAnalysis& analysis) {
    // The first two patterns apply to every task type, so "Change the button color to blue" gets
    // no questions even as a ui task. Their length bounds let a longer request that merely starts
    // this way go through the checklist. Low complexity alone is not enough: a trivial bug fix is
    // still checked.
    return text::matches(analysis.text, "^\\s*rename\\b.{1,100}$", true) ||
           text::matches(analysis.text, "^\\s*(change|replace)\\b.{1,70}\\bto\\b.{1,50}$", true) ||
           (analysis.complexity <= 1 && analysis.taskType == TaskType::other);
}

// The items of the request's task type whose detector finds nothing, in checklist order.
std::vector<const Item*> openItems(const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context) {
    if (needsNoChecklist(analysis)) return {};
    // Stands in for the notes when there is no context, leaving the request as the only text
    // searched.
    static const std::vector<std::string> noNotes;
    const std::string supporting = relevantSupportingText(analysis.text, context ? context->notes : noNotes);
    // Lower-casing happens after joining, so request and notes alike fit the lower-case keywords.
    const std::string lowered = text::lower(supporting);
    // The pointers refer to the static tables, so they remain valid after this function returns.
    std::vector<const Item*> open;
    for (const Item& item : items(analysis.taskType))
        if (!covered(item.detector, lowered, context)) open.push_back(&item);
    return open;
}

}  // namespace

std::vector<RequirementGap> gaps(const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context) {
    std::vector<RequirementGap> out;
    for (const Item* item : openItems(analysis, context)) {
        // Skipped before the count below, so items meant for the agent never use up one of the
        // three places.
        if (!item->discoverable.empty()) continue;
        out.push_back({std::string(item->id), analysis.taskType, std::string(item->question)});
        // No table holds more than three items now, so this cuts nothing yet; in a longer table,
        // the open questions listed first would win.
        if (out.size() == 3) break;
    }
    return out;
}

// Takes the open items that gaps() skips, without a cap on their number.
std::vector<std::string> discoverable(const RequestAnalysis& analysis,
                                      const std::optional<RetrievedContext>& context) {
    std::vector<std::string> out;
    for (const Item* item : openItems(analysis, context))
        if (!item->discoverable.empty()) out.emplace_back(item->discoverable);
    return out;
}

}  // namespace lumeno::RequirementChecklist
