#include "Views/Prompts/ResultText.hpp"

#include "Agents/AgentRegistry.hpp"
#include "Json/RawEnum.hpp"
#include "Services/Inference/LocalModelManager.hpp"

#include <QCoreApplication>
#include <QStringList>

namespace quibo {
namespace {

QString tr(const char* text) { return QCoreApplication::translate("ResultView", text); }
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

QString joined(const std::vector<std::string>& items, const QString& separator) {
    QStringList parts;
    for (const auto& item : items) parts << fromUtf8(item);
    return parts.join(separator);
}

std::vector<QString> linesOf(const std::vector<std::string>& items) {
    std::vector<QString> lines;
    for (const auto& item : items) lines.push_back(fromUtf8(item));
    return lines;
}

template <class Item, class Line>
std::vector<QString> linesOf(const std::vector<Item>& items, Line line) {
    std::vector<QString> lines;
    for (const auto& item : items) lines.push_back(line(item));
    return lines;
}

}  // namespace

QString tabTitle(ResultTab tab) { return tab == ResultTab::prompt ? tr("Prompt") : tr("Plan"); }

const std::string& currentText(const lumeno::PromptPlan& plan, ResultTab tab, int stage) {
    if (tab == ResultTab::prompt && stage >= 0 && std::size_t(stage) < plan.chainedPrompts.size())
        return plan.chainedPrompts[std::size_t(stage)];
    return plan.optimizedPrompt;
}

std::vector<int> stepOptions(const lumeno::PromptPlan& plan) {
    if (plan.chainedPrompts.empty()) return {};
    std::vector<int> options{fullPromptStage};
    for (std::size_t index = 0; index < plan.chainedPrompts.size(); ++index) options.push_back(int(index));
    return options;
}

QString stepTitle(int stage) {
    if (stage < 0) return tr("Full");
    return tr("Step %1").arg(stage + 1);
}

QString providerLabel(const std::string& provider) {
    if (provider == "local") return tr("Local rules");
    if (provider == LocalModelManager::mainModelID) return tr("Qwen3 · on-device");
    return fromUtf8(provider);
}

std::optional<IntentChip> intentChip(const lumeno::IntentValidation& validation) {
    if (validation.passed()) return std::nullopt;
    IntentChip chip;
    chip.title = validation.repaired ? tr("Original quoted") : tr("Check intent");
    chip.help = validation.missingTerms.empty()
                    ? tr("The model reported it may have changed your intent.")
                    : tr("These terms from your request were missing, so the original request is quoted: ") +
                          joined(validation.missingTerms, QStringLiteral(", "));
    return chip;
}

QString agentMenuTitle(const std::string& agentID) {
    return tr("For %1").arg(fromUtf8(lumeno::AgentRegistry::adapter(agentID).displayName));
}

QString taskLine(const lumeno::PlanTask& task) {
    QString line = fromUtf8(task.id) + QStringLiteral(": ") + fromUtf8(task.title);
    if (!task.dependsOn.empty()) line += QStringLiteral(" ← ") + joined(task.dependsOn, QStringLiteral(", "));
    return line;
}

QString codeReferenceLine(const lumeno::CodeReference& reference) {
    QString line = fromUtf8(reference.path);
    // A symbol that is present but empty still shows its separator: the line says a symbol was named.
    if (reference.symbol) line += QStringLiteral(" · ") + fromUtf8(*reference.symbol);
    return line + QStringLiteral(" — ") + fromUtf8(reference.reason) + QStringLiteral(" [") +
           fromUtf8(lumeno::rawValue(reference.source)) + QStringLiteral("]");
}

QString plannedComponentLine(const lumeno::PlannedComponent& component) {
    return fromUtf8(component.name) + QStringLiteral(" (") + fromUtf8(lumeno::rawValue(component.type)) +
           QStringLiteral(")");
}

QString iterationLimitLine(std::int64_t limit) {
    return limit == 1 ? tr("1 attempt") : tr("%1 attempts").arg(limit);
}

QString techniquesLine(const std::vector<lumeno::PromptTechnique>& techniques) {
    QStringList names;
    for (const auto technique : techniques) names << fromUtf8(lumeno::rawValue(technique));
    return names.join(QStringLiteral(" · "));
}

std::vector<PlanSection> planSections(const lumeno::PromptPlan& plan) {
    std::vector<PlanSection> all{
        {tr("Intent"), {fromUtf8(plan.intent)}},
        {tr("Confirmed requirements (from you)"), linesOf(plan.confirmedRequirements)},
        {tr("Suggested decisions (from the optimizer)"), linesOf(plan.suggestedDecisions)},
        {tr("Constraints"), linesOf(plan.constraints)},
        {tr("Tasks"), linesOf(plan.tasks, taskLine)},
        {tr("Success criteria"), linesOf(plan.successCriteria)},
        {tr("Verification"), linesOf(plan.verificationInstructions)},
        {tr("Code references"), linesOf(plan.codeReferences, codeReferenceLine)},
        {tr("Planned components (not in the codebase yet)"), linesOf(plan.plannedComponents, plannedComponentLine)},
        {tr("Iteration limit"), plan.iterationLimit > 0 ? std::vector{iterationLimitLine(plan.iterationLimit)}
                                                        : std::vector<QString>{}},
        {tr("Notices"), linesOf(plan.notices)},
        {tr("Techniques"), plan.selectedTechniques.empty() ? std::vector<QString>{}
                                                           : std::vector{techniquesLine(plan.selectedTechniques)}},
    };
    std::vector<PlanSection> shown;
    for (auto& section : all)
        if (!section.lines.empty()) shown.push_back(std::move(section));
    return shown;
}

}  // namespace quibo
