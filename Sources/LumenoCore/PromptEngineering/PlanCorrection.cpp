/*
 * Checks a plan's lines against the request clause by clause, then repairs what the edits leave
 * behind. One Corrector lives for a whole correction: its process method applies the line-level
 * rules first and then walks the clauses, logging changes in a shared list as it goes. The
 * objective and the five plain lists come first, so their demoted clauses can join the
 * suggestions, and tasks follow. Dependencies are rewired last, because only then is it known
 * which tasks were dropped. A plan-level wrapper condenses the log into a single notice.
 */
#include "PromptEngineering/PlanCorrection.hpp"

#include "PromptEngineering/Clause.hpp"
#include "PromptEngineering/ClauseConflictRules.hpp"
#include "PromptEngineering/Lex.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace lumeno::SemanticValidator {

namespace {

using Action = Correction::Action;
using Severity = Finding::Severity;
using DroppedTasks = std::map<std::string, std::vector<std::string>, std::less<>>;

// Beyond this the request is too long to stand in for the objective; its intent does.
constexpr std::size_t kMaxObjectiveCharacters = 220;

Action actionFor(Severity severity) {
    switch (severity) {
    case Severity::remove: return Action::removed;
    case Severity::demote: return Action::demoted;
    case Severity::rewrite: return Action::rewritten;
    }
    // Reached only for a value outside the three cases. With no default label above, a compiler
    // can warn when a severity is added without an action.
    return Action::removed;
}

// Judges by the closing character alone; walkClauses uses it to stop a removal from running on
// into the next sentence.
bool endsSentence(std::string_view clause) {
    return text::endsWith(clause, ".") || text::endsWith(clause, "!") || text::endsWith(clause, "?");
}

// A dependency on a dropped task becomes that task's own dependencies, followed through chains
// of dropped tasks to the tasks that survive. Each dropped task is expanded once per call: the
// first expansion already yields every surviving task reachable through it, so expanding it
// again (as separate visited sets per branch would, exponentially often on diamond-shaped
// chains) only repeats entries that the caller removes anyway. A cycle ends at a task already
// expanded. Iterative, so a long chain cannot exhaust the stack.
std::vector<std::string> resolve(const std::vector<std::string>& ids, const DroppedTasks& dropped) {
    // A list being read and the position of its next entry. The lists belong to the caller or to
    // the dropped map, so the pointers stay good while the stack grows.
    struct Frame {
        const std::vector<std::string>* ids;
        std::size_t next;
    };
    std::vector<std::string> out;
    // Views of the map's own keys, valid because the map does not change during the call.
    std::set<std::string_view> expanded;
    std::vector<Frame> stack{{&ids, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.ids->size()) {
            stack.pop_back();
            continue;
        }
        // Advance before any push: growing the stack may move its frames and leave the frame
        // reference dangling, while id refers into the list itself and survives. Expansion happens
        // in place, so with B dropped and depending on C, the list B, E yields C, E.
        const std::string& id = (*frame.ids)[frame.next++];
        auto task = dropped.find(id);
        if (task == dropped.end()) {
            out.push_back(id);
        } else if (expanded.insert(task->first).second) {
            stack.push_back({&task->second, 0});
        }
    }
    return out;
}

// The working state of one correction: the request profile, and what has been changed so far.
class Corrector {
public:
    Corrector(const RequestAnalysis& analysis, const std::optional<RetrievedContext>& context)
        : profile_(RequestProfile::of(analysis, context)) {}

    // Returns the line to keep, possibly changed, or nothing when the line is to disappear. A
    // line-level match is logged once with the whole line as its clause and skips the clause walk.
    std::optional<std::string> process(const std::string& line, ListKind kind, const std::string& listName) {
        if (kind == ListKind::suggestion && restatesDirectives(line)) {
            record(listName, line, line, Action::removed,
                   "a user constraint belongs in Constraints, not symptom or approach guidance");
            return std::nullopt;
        }
        if (kind == ListKind::constraint && isMalformedPreservationLabel(line)) {
            // No replacement here: plan completion restates every request directive the constraints miss.
            record(listName, line, line, Action::removed, "rewrote a malformed preservation label as a no-break rule from the request");
            return std::nullopt;
        }
        return walkClauses(line, kind, listName);
    }

    std::vector<std::string> processList(const std::vector<std::string>& lines, ListKind kind,
                                         const std::string& listName) {
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (auto kept = process(line, kind, listName)) out.push_back(std::move(*kept));
        return out;
    }

    // Read by correctWithReport once the lines are processed; the order of entries decides which
    // two the notice quotes.
    std::vector<Correction> corrections;
    std::vector<std::string> demoted;
    // Dropped task ids with the dependencies those tasks had, filled by correctWithReport and
    // followed by resolve.
    DroppedTasks dropped;

private:
    void record(const std::string& list, const std::string& original, const std::string& clause, Action action,
                const std::string& reason) {
        corrections.push_back({list, original, clause, action, reason});
    }

    // A suggestion that only repeats the user's own rules, under a "Reported behavior:" label
    // or none; the rules belong among the constraints.
    static bool restatesDirectives(const std::string& line) {
        static const text::Regex label(
            "(?i)^\\s*(?:investigate\\s+(?:the\\s+)?reported\\s+(?:behavior|symptom)|reported\\s+(?:behavior|symptom))"
            "\\s*:\\s*");
        const std::string remainder = text::trimWhitespaceAndNewlines(label.replaceAll(line, ""));
        // Every clause after the label must parse as a directive; a single one that does not may
        // be real guidance, so this test then leaves the line alone.
        if (!remainder.empty()) {
            const auto pieces = clauses(remainder);
            if (!pieces.empty() && std::all_of(pieces.begin(), pieces.end(),
                                               [](const std::string& piece) { return !parse(piece).empty(); }))
                return true;
        }
        // Catches a line that parses as a directive only when taken whole. It counts only if no
        // label was stripped, which the equality of remainder and trimmed line shows.
        return !parse(line).empty() && remainder == text::trimWhitespaceAndNewlines(line);
    }

    // Anchored at both ends: "Unchanged: breaking anything." matches, while "Unchanged: breaking
    // the API" names something specific and does not.
    static bool isMalformedPreservationLabel(const std::string& line) {
        static const text::Regex label(
            "(?i)^\\s*unchanged\\s*:\\s*breaking\\s+(?:anything|everything|stuff|things)\\s*[.!]?\\s*$");
        return label.matches(line);
    }

    // Collects the surviving clauses and rejoins them using the original line as a guide.
    std::optional<std::string> walkClauses(const std::string& line, ListKind kind, const std::string& listName) {
        const std::vector<Clause> clauses = Clause::split(line);
        std::vector<Clause> kept;
        bool continuation = false;
        bool changed = false;
        for (std::size_t i = 0; i < clauses.size(); ++i) {
            RunCancellation::check();
            const Clause& clause = clauses[i];
            std::optional<Finding> finding = check(profile_, clause.text, kind);
            // After an outcome prescribed for a test case, the rest of that sentence prescribing
            // more of it goes too.
            if (!finding && continuation && i > 0 && !endsSentence(clauses[i - 1].text) &&
                Lex::prescribes(Lex::words(clause.text), false))
                finding = Finding{Severity::remove, "continues a behavior the request did not ask for", {}};
            // A kept clause ends the run, so a later clause is judged on its own again.
            if (!finding) {
                kept.push_back(clause);
                continuation = false;
                continue;
            }
            // Depends on the wording of the reasons: rewording "prescribes an outcome" where check
            // produces it, or "continues" above, would silently end the carry-over. The second
            // prefix lets a run span several clauses.
            continuation = text::startsWith(finding->reason, "prescribes an outcome") ||
                           text::startsWith(finding->reason, "continues");
            record(listName, line, clause.text, actionFor(finding->severity), finding->reason);
            if (finding->severity == Severity::demote) demoted.push_back(clause.text);
            // The replacement takes over the old clause's lead, so it joins the line at the same
            // place.
            if (finding->severity == Severity::rewrite) kept.push_back({finding->replacement, clause.lead});
            changed = true;
        }
        // Returning the input itself, not a rejoined copy, keeps untouched lines byte for byte.
        if (!changed) return line;
        return Clause::join(kept, line);
    }

    RequestProfile profile_;
};

}  // namespace

CorrectionReport correctWithReport(const ModelPlan& plan, const RequestAnalysis& analysis,
                                   const std::optional<RetrievedContext>& context) {
    Corrector corrector(analysis, context);
    ModelPlan out = plan;

    // An objective must not vanish with its clauses: a request of 220 characters replaces it as
    // is, one of 221 gives way to the intent.
    if (auto objective = corrector.process(plan.objective, ListKind::objective, "objective"))
        out.objective = std::move(*objective);
    else
        out.objective = text::length(analysis.text) <= kMaxObjectiveCharacters ? analysis.text : analysis.intent;

    out.confirmedRequirements = corrector.processList(plan.confirmedRequirements, ListKind::requirement, "requirements");
    out.constraints = corrector.processList(plan.constraints, ListKind::constraint, "constraints");
    out.suggestedDecisions = corrector.processList(plan.suggestedDecisions, ListKind::suggestion, "suggestions");
    out.successCriteria = corrector.processList(plan.successCriteria, ListKind::criterion, "criteria");
    out.verificationSteps = corrector.processList(plan.verificationSteps, ListKind::verification, "verification");

    // Demoted clauses are compared with the suggestions as they were, not with one another.
    const std::vector<std::string> suggestions = out.suggestedDecisions;
    for (const auto& clause : corrector.demoted) {
        bool present = std::any_of(suggestions.begin(), suggestions.end(), [&](const std::string& suggestion) {
            return text::equalsCaseInsensitive(suggestion, clause);
        });
        if (!present) out.suggestedDecisions.push_back(clause);
    }

    out.tasks.clear();
    for (const auto& task : plan.tasks) {
        std::optional<std::string> title = corrector.process(task.title, ListKind::task, "tasks");
        std::string detail;
        // An empty detail is not checked; one that loses all its clauses also ends up empty.
        if (!task.detail.empty()) detail = corrector.process(task.detail, ListKind::task, "tasks").value_or("");
        if (title) {
            out.tasks.push_back({task.id, std::move(*title), std::move(detail), task.dependsOn});
        } else if (detail.empty()) {
            // Nothing is left of the task, so its dependencies are kept for those that relied on
            // it.
            corrector.dropped[task.id] = task.dependsOn;
        } else {
            // The detail's first clause stands in for the lost title.
            const std::vector<Clause> clauses = Clause::split(detail);
            const Clause& first = clauses.front();
            // With the title gone and a detail of three clauses, the first becomes the title and
            // the other two the detail; a single clause leaves the detail empty. The id stays, so
            // dependencies on the task still hold.
            std::string newTitle = Clause::join({first}, first.text).value_or(first.text);
            std::string newDetail;
            if (clauses.size() >= 2)
                newDetail = Clause::join(std::vector<Clause>(clauses.begin() + 1, clauses.end()), detail).value_or("");
            out.tasks.push_back({task.id, std::move(newTitle), std::move(newDetail), task.dependsOn});
        }
    }

    // With no task dropped, the dependency lists stay exactly as the model gave them.
    if (!corrector.dropped.empty()) {
        for (auto& task : out.tasks) {
            std::vector<std::string> dependsOn;
            // Starting with the task's own id prevents a self-dependency: if A needs dropped B,
            // and B needed A and C, A ends up needing only C. The set also removes duplicates,
            // keeping the first occurrence.
            std::set<std::string> seen{task.id};
            for (auto& id : resolve(task.dependsOn, corrector.dropped))
                if (seen.insert(id).second) dependsOn.push_back(std::move(id));
            task.dependsOn = std::move(dependsOn);
        }
    }

    return {std::move(out), std::move(corrector.corrections)};
}

CorrectedPlan correct(const ModelPlan& plan, const RequestAnalysis& analysis,
                      const std::optional<RetrievedContext>& context) {
    CorrectionReport report = correctWithReport(plan, analysis, context);
    CorrectedPlan out{std::move(report.plan), {}};
    // Within this statement, text is the notice and hides the namespace of that name.
    if (auto text = notice(report.corrections)) out.notices.push_back(std::move(*text));
    return out;
}

// Quotes at most two corrections but counts them all, so three corrections read "Corrected 3
// clauses" followed by two entries.
std::optional<std::string> notice(const std::vector<Correction>& corrections) {
    if (corrections.empty()) return std::nullopt;
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < corrections.size() && i < 2; ++i) {
        const Correction& c = corrections[i];
        entries.push_back(rawValue(c.action) + " \"" + c.clause + "\" (" + c.reason + ")");
    }
    const std::size_t total = corrections.size();
    return "Corrected " + std::to_string(total) + " clause" + (total == 1 ? "" : "s") +
           " that conflicted with the request: " + text::join(entries, "; ") + ".";
}

}  // namespace lumeno::SemanticValidator
