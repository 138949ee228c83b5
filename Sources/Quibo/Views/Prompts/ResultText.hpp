#pragma once

// The texts the result page shows, computed from the plan alone: which prompt the page shows and
// copies, the labels of the toolbar's chips and pickers, the agent menu's label and the lines of
// the plan's sections. Pure functions, so the page only places what they return.

#include "PromptPlan.hpp"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quibo {

// The result page's tabs, in the picker's order.
enum class ResultTab { prompt, plan };

QString tabTitle(ResultTab tab);

// The full prompt is the step picker's option -1; option n is the chained prompt at index n.
inline constexpr int fullPromptStage = -1;

// What the prompt tab shows and Copy and Edit output take: the chosen step's prompt on the prompt
// tab, else (another tab, "Full", or a step the plan no longer has) the full prompt.
const std::string& currentText(const lumeno::PromptPlan& plan, ResultTab tab, int stage);

// -1, then 0 … count − 1 for a plan with chained prompts; empty without them (no step picker).
std::vector<int> stepOptions(const lumeno::PromptPlan& plan);
// "Full" for -1, "Step 1" for the first chained prompt.
QString stepTitle(int stage);

// Who built the prompt: the local rules, the main on-device model, or any other provider as named.
QString providerLabel(const std::string& provider);

// The chip that warns about the request's intent; none for a plan whose validation passed.
struct IntentChip {
    QString title;
    QString help;
    bool operator==(const IntentChip&) const = default;
};
std::optional<IntentChip> intentChip(const lumeno::IntentValidation& validation);

// "For " and the target agent's name; an unknown id names the registry's last entry.
QString agentMenuTitle(const std::string& agentID);

// One titled section of the plan's details, with one line for each item.
struct PlanSection {
    QString title;
    std::vector<QString> lines;
    bool operator==(const PlanSection&) const = default;
};

// "T4: Wire the view ← T1, T3"
QString taskLine(const lumeno::PlanTask& task);
// "path · symbol — reason [graph]"
QString codeReferenceLine(const lumeno::CodeReference& reference);
// "name (api)"
QString plannedComponentLine(const lumeno::PlannedComponent& component);
// "3 attempts", "1 attempt"
QString iterationLimitLine(std::int64_t limit);
// The techniques' stored names joined by " · ".
QString techniquesLine(const std::vector<lumeno::PromptTechnique>& techniques);

// The plan's sections in their fixed order, leaving out those without items. The intent is
// always there, even when empty.
std::vector<PlanSection> planSections(const lumeno::PromptPlan& plan);

}  // namespace quibo
