#pragma once

// Turns a finished plan into the prompt text the user copies: one Markdown prompt whose sections
// follow the plan's techniques, mode and content, and, for chained plans, one step prompt per
// dependency level. Pure and never failing: missing material only removes sections. Its
// dependency-order routine also serves the model-plan validation as its cycle test.

#include "PromptPlan.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumeno::PromptComposer {

// What the optimizer hands the composer besides the plan, worded once per run.
struct Parts {
    std::string role;
    std::string objective;
    std::optional<std::string> exampleReport;
    RetrievedContext context;

    bool operator==(const Parts&) const = default;
};

// The optimized prompt: a bare objective (with its constraints and compact context) for plans
// that ask for nothing more, otherwise "## " sections joined by one empty line.
std::string compose(const PromptPlan& plan, const Parts& parts);

// One step prompt per dependency level of the plan's tasks; empty unless the plan asks for
// prompt chaining and its tasks have an order and more than one member.
std::vector<std::string> chain(const PromptPlan& plan, const Parts& parts);

// The tasks in dependency order: repeatedly the first unplaced task (in list order) whose every
// dependency is already placed. Nothing when no such order exists (a cycle, a self-dependency
// or a dependency on an id outside the list); an empty list gives an empty order.
std::optional<std::vector<PlanTask>> topologicalOrder(const std::vector<PlanTask>& tasks);

// Each task's level from 0, in one pass over the list: 1 + the highest level among the
// dependencies already seen. Exact only for a list in dependency order; later prerequisites are
// ignored.
std::map<std::string, int> dependencyLevels(const std::vector<PlanTask>& tasks);

// The building blocks of compose and chain, not meant for other callers.

// The "## Relevant context" section: references (or, without any, the context's components),
// the request's frameworks and, in the full form, related notes; nothing when no line results.
std::optional<std::string> contextSection(const PromptPlan& plan, const RetrievedContext& context, bool compact);
// Numbered lines ("2. A — B") in dependency order, or bulleted lines naming the numbers of
// their prerequisites ("- B (after 1)").
std::string taskList(const std::vector<PlanTask>& tasks, bool withDependencies);
// Where the inspect stage goes: before the implement stage or the working method, else last.
std::size_t insertionIndex(const std::vector<std::string>& sections);
// "- item" lines joined by line breaks; an empty list gives the empty text.
std::string bullets(const std::vector<std::string>& items);

}  // namespace lumeno::PromptComposer
