#pragma once

// Judging and tidying a finished plan without a language model: the role of a task, the order
// its dependencies must follow, whether a request calls for evidence-first guidance, which
// criteria are too vague to check, and the de-duplication of guidance lines and tasks. The
// repair that builds on them lives in QualityRepair.cpp, its rules in RepairRules.hpp.
// Everything is pure, deterministic and never fails.

#include "PromptPlan.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::PromptQuality {

enum class TaskRole { investigation, implementation, verification, other };

// The role a task's title gives it ("Test the fix" verifies, "Fix the test" implements).
TaskRole role(const PlanTask& task);

// The tasks in the same order, each `dependsOn` limited to other tasks of the list and ordered
// by role: investigation first, implementation after every investigation step, verification
// after every implementation step. A repeated id (a caller error) is tolerated: the first task
// with an id gives that id its role.
std::vector<PlanTask> normalizeDependencies(const std::vector<PlanTask>& tasks);

// Whether the repair applies its guidance steps to plans for this request.
bool needsGuidance(const RequestAnalysis& analysis);

// Whether a success criterion (or another plan line) is too vague to check.
bool genericCriterion(std::string_view text);

// The quality issue labels of a plan, possibly empty.
std::vector<std::string> issues(const PromptPlan& plan, const RequestAnalysis& analysis);

// Some task is an investigation step.
bool hasInvestigation(const PromptPlan& plan);

// Two guidance lines say the same thing: similar words, or the same kind of action over the
// same domain.
bool sameGuidance(std::string_view a, std::string_view b);

// The items without those that repeat one of the other lines or an earlier surviving item.
std::vector<std::string> semanticDedupe(const std::vector<std::string>& items, const std::vector<std::string>& against);

// The tasks with repeated ones merged into the first: the longer detail and both dependency
// lists survive. Dependencies on a merged task are left for normalizeDependencies to drop.
std::vector<PlanTask> dedupeTasks(const std::vector<PlanTask>& tasks);

// Turns a vague or over-prescriptive plan into an evidence-first one, in place. Returns the
// plan's issue labels as they were before any change (empty when the request needs no
// guidance).
std::vector<std::string> repair(PromptPlan& plan, const RequestAnalysis& analysis,
                                const std::optional<RetrievedContext>& context = std::nullopt);

// The observable re-test lines one symptom of the request yields, in order.
std::vector<std::string> observableChecks(std::string_view symptom);

}  // namespace lumeno::PromptQuality
