/*
 * Defines the three enumerations and, for each, a table that pairs every enumerator with its raw
 * text. Plans are written and read through these texts, so an enumerator may be renamed in code,
 * but a changed text no longer matches what is already stored. The functions at the end give
 * separate wording for people.
 */
#pragma once

// The vocabulary the whole pipeline shares: prompt modes, task types and prompting techniques.
// Their raw texts are written into stored plans, cache keys, preferences and model instructions.

#include "Json/RawEnum.hpp"

#include <string>

namespace lumeno {

// The underscore is needed because auto is a C++ keyword; the stored text is plain "Auto".
enum class PromptMode { auto_, basic, advanced, custom };

// PromptPlan starts with other until a type is set.
enum class TaskType { feature, bugfix, refactor, test, docs, performance, ui, investigation, config, other };

// The order matters: it selects the row of texts in the source file and splits basic from advanced
// after fewShot. A new technique needs an entry in the table below, a larger array size and a row
// at the same position among the texts.
enum class PromptTechnique {
    zeroShot,
    role,
    contextInjection,
    structured,
    outputFormat,
    constraints,
    fewShot,
    decomposition,
    promptChaining,
    selfCritique,
    boundedIteration,
    conditionalBranching,
    verification,
    toolUse,
    multiStage,
    dependencyPlanning,
    acceptanceCriteria,
};

template <>
struct RawEnumTable<PromptMode> {
    // These texts begin with a capital, unlike the task types, and must be kept exactly as stored
    // plans hold them.
    static constexpr std::array<std::pair<PromptMode, std::string_view>, 4> cases{{
        {PromptMode::auto_, "Auto"},
        {PromptMode::basic, "Basic"},
        {PromptMode::advanced, "Advanced"},
        {PromptMode::custom, "Custom"},
    }};
};

template <>
struct RawEnumTable<TaskType> {
    // Each text here equals its enumerator's name, but nothing ties the two together: renaming an
    // enumerator must leave its text alone.
    static constexpr std::array<std::pair<TaskType, std::string_view>, 10> cases{{
        {TaskType::feature, "feature"},
        {TaskType::bugfix, "bugfix"},
        {TaskType::refactor, "refactor"},
        {TaskType::test, "test"},
        {TaskType::docs, "docs"},
        {TaskType::performance, "performance"},
        {TaskType::ui, "ui"},
        {TaskType::investigation, "investigation"},
        {TaskType::config, "config"},
        {TaskType::other, "other"},
    }};
};

template <>
struct RawEnumTable<PromptTechnique> {
    // The texts often differ from the names, as with toolUse and "ReAct-style tool use", so they
    // cannot be derived from them. Keep the entries in the order of the enumeration and the size
    // at their number; too large a size would add an entry with an empty text.
    static constexpr std::array<std::pair<PromptTechnique, std::string_view>, 17> cases{{
        {PromptTechnique::zeroShot, "Zero-shot"},
        {PromptTechnique::role, "Role prompting"},
        {PromptTechnique::contextInjection, "Context injection"},
        {PromptTechnique::structured, "Structured instructions"},
        {PromptTechnique::outputFormat, "Output formatting"},
        {PromptTechnique::constraints, "Constraint specification"},
        {PromptTechnique::fewShot, "Few-shot examples"},
        {PromptTechnique::decomposition, "Task decomposition"},
        {PromptTechnique::promptChaining, "Prompt chaining"},
        {PromptTechnique::selfCritique, "Self-critique and revision"},
        {PromptTechnique::boundedIteration, "Bounded iterative loop"},
        {PromptTechnique::conditionalBranching, "Conditional branching"},
        {PromptTechnique::verification, "Verification-driven"},
        {PromptTechnique::toolUse, "ReAct-style tool use"},
        {PromptTechnique::multiStage, "Multi-stage workflow"},
        {PromptTechnique::dependencyPlanning, "Dependency-aware planning"},
        {PromptTechnique::acceptanceCriteria, "Acceptance criteria"},
    }};
};

// The short title in the technique picker.
std::string displayTitle(PromptTechnique technique);
// The one-sentence explanation shown with the title.
std::string userDescription(PromptTechnique technique);
// A one-line technical description.
std::string summary(PromptTechnique technique);
// The techniques after the seven basic ones.
bool isAdvanced(PromptTechnique technique);

}  // namespace lumeno
