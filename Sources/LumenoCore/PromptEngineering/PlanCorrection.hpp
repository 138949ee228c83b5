#pragma once

// Correction of the model's plan against the request, clause by clause: a small on-device model
// contradicts requests ("never add analytics" → "add analytics events") and goes beyond them.
// Clauses that do are removed, moved to the suggestions or rewritten; lines and tasks left
// without clauses disappear, and every change is reported. Pure, and never failing; a line no
// rule touches comes back byte for byte.

#include "Json/RawEnum.hpp"
#include "PromptEngineering/ModelPlan.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumeno::SemanticValidator {

struct Correction {
    enum class Action { removed, demoted, rewritten };

    // The plan list of the line: "objective", "requirements", "constraints", "suggestions",
    // "criteria", "verification" or "tasks".
    std::string list;
    // The whole line as the model wrote it.
    std::string original;
    // The clause changed, as it stood in the line; the whole line for a line-level rule.
    std::string clause;
    Action action = Action::removed;
    std::string reason;

    bool operator==(const Correction&) const = default;
};

struct CorrectionReport {
    ModelPlan plan;
    // In the order the changes were made.
    std::vector<Correction> corrections;
};

struct CorrectedPlan {
    ModelPlan plan;
    // The one notice of the corrections, when there were any.
    std::vector<std::string> notices;
};

CorrectionReport correctWithReport(const ModelPlan& plan, const RequestAnalysis& analysis,
                                   const std::optional<RetrievedContext>& context = std::nullopt);
CorrectedPlan correct(const ModelPlan& plan, const RequestAnalysis& analysis,
                      const std::optional<RetrievedContext>& context = std::nullopt);
// One sentence for the user naming the first two corrections; nothing for none.
std::optional<std::string> notice(const std::vector<Correction>& corrections);

}  // namespace lumeno::SemanticValidator

namespace lumeno {

template <>
struct RawEnumTable<SemanticValidator::Correction::Action> {
    static constexpr std::array<std::pair<SemanticValidator::Correction::Action, std::string_view>, 3> cases{{
        {SemanticValidator::Correction::Action::removed, "removed"},
        {SemanticValidator::Correction::Action::demoted, "demoted"},
        {SemanticValidator::Correction::Action::rewritten, "rewritten"},
    }};
};

}  // namespace lumeno
