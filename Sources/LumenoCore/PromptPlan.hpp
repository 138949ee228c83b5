/*
 * Holds a plan as plain values: PromptPlan owns its tasks, references, components, validation,
 * guidance and trace directly, so copying a plan copies all of them. Equality is defaulted
 * throughout and compares member by member. The functions declared at the end move these records
 * to and from JSON, and several readers fill their struct by position, which makes the field order
 * of those structs part of the contract.
 */
#pragma once

// The result of one optimization and its companion records. The JSON form is the only persisted
// form of a plan: every stored plan must stay readable, so reading is strict and writing leaves
// absent optionals out.

#include "Json/JsonCoding.hpp"
#include "Models/ComponentType.hpp"
#include "PromptTypes.hpp"
#include "Text/Util.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lumeno {

// The field order is used by planTaskFromJson, which lists its values by position.
struct PlanTask {
    std::string id;
    std::string title;
    std::string detail;
    std::vector<std::string> dependsOn;

    bool operator==(const PlanTask&) const = default;
};

struct CodeReference {
    enum class Source { graph, model };

    std::string path;
    std::optional<std::string> symbol;
    std::string reason;
    Source source = Source::graph;

    bool operator==(const CodeReference&) const = default;
};

// Gives the nested enumeration its stored texts. The specialisation must stand at namespace scope
// and be seen before anything converts a Source, such as the rawValue call in toJson.
template <>
struct RawEnumTable<CodeReference::Source> {
    // The size must equal the number of entries: more entries do not compile, but fewer would
    // leave an empty one at the end unnoticed.
    static constexpr std::array<std::pair<CodeReference::Source, std::string_view>, 2> cases{{
        {CodeReference::Source::graph, "graph"},
        {CodeReference::Source::model, "model"},
    }};
};

struct PlannedComponent {
    std::string id;
    std::string name;
    ComponentType type = ComponentType::service;
    std::vector<std::string> connectsTo;

    bool operator==(const PlannedComponent&) const = default;
};

struct IntentValidation {
    std::vector<std::string> missingTerms;
    // Three states: unset means the model reported nothing and counts as preserved. With no
    // missing terms, unset or true passes and false fails; with one missing term, even true fails.
    std::optional<bool> modelReportedPreserved;
    bool repaired = false;

    // No term lost and the model did not report a loss; `repaired` plays no part.
    bool passed() const { return missingTerms.empty() && modelReportedPreserved.value_or(true); }

    bool operator==(const IntentValidation&) const = default;
};

struct PipelineTrace {
    struct Event {
        std::string stage;
        std::string outcome;
        std::string detail;

        bool operator==(const Event&) const = default;
    };

    std::string tier;
    std::vector<Event> events;
    // The counters start at zero and are independent of the events: add() changes none of them, so
    // whoever records a retry as an event must also count it here.
    std::int64_t modelCalls = 0;
    std::int64_t retries = 0;
    std::int64_t jsonRecoveryEdits = 0;
    std::int64_t corrections = 0;
    std::optional<std::string> fallbackReason;

    // Takes its texts by value and moves them into the new event, so temporaries are not copied.
    // Events are only appended, which makes their order the order of the calls.
    void add(std::string stage, std::string outcome, std::string detail) {
        events.push_back({std::move(stage), std::move(outcome), std::move(detail)});
    }

    bool operator==(const PipelineTrace&) const = default;
};

// The four lists follow each other in the order playbookGuidanceFromJson supplies them; as their
// types are equal, the compiler would not notice a reordering.
struct PlaybookGuidance {
    std::string topic;
    std::optional<std::string> direction;
    std::vector<std::string> investigate;
    std::vector<std::string> goodLooksLike;
    std::vector<std::string> examples;
    std::vector<std::string> avoid;

    bool operator==(const PlaybookGuidance&) const = default;
};

struct PromptPlan {
    UUID id;
    std::optional<UUID> revisionOf;
    std::optional<UUID> workspaceID;
    std::string originalPrompt;
    std::string optimizedPrompt;
    std::vector<std::string> chainedPrompts;
    PromptMode mode = PromptMode::auto_;
    std::string intent;
    TaskType taskType = TaskType::other;
    std::vector<PromptTechnique> selectedTechniques;
    std::vector<CodeReference> codeReferences;
    std::vector<PlanTask> tasks;
    std::vector<std::string> constraints;
    std::vector<std::string> successCriteria;
    std::vector<std::string> missingInformation;
    std::vector<std::string> confirmedRequirements;
    std::vector<std::string> suggestedDecisions;
    std::vector<PlannedComponent> plannedComponents;
    std::int64_t iterationLimit = 0;
    std::vector<std::string> verificationInstructions;
    std::optional<PlaybookGuidance> guidance;
    // Unset and empty are different states: they compare unequal and are written differently, the
    // first without a key and the second as an empty list.
    std::optional<std::vector<std::string>> terminology;
    IntentValidation validation;
    std::string provider;
    std::vector<std::string> notices;
    std::optional<PipelineTrace> trace;
    std::string cacheKey;
    Date createdAt = 0;
    Date updatedAt = 0;

    // Covers every field, including the id, cache key and both times, so two plans with identical
    // wording but different ids are not equal.
    bool operator==(const PromptPlan&) const = default;
};

Json toJson(const PlanTask& task);
Json toJson(const CodeReference& reference);
Json toJson(const PlannedComponent& component);
Json toJson(const IntentValidation& validation);
Json toJson(const PipelineTrace& trace);
Json toJson(const PlaybookGuidance& guidance);
Json toJson(const PromptPlan& plan);

// Each throws DecodingError when a required key is missing, a type is wrong or an enumeration
// text is unknown.
PlanTask planTaskFromJson(const Json& json);
CodeReference codeReferenceFromJson(const Json& json);
PlannedComponent plannedComponentFromJson(const Json& json);
IntentValidation intentValidationFromJson(const Json& json);
PipelineTrace pipelineTraceFromJson(const Json& json);
PlaybookGuidance playbookGuidanceFromJson(const Json& json);
PromptPlan promptPlanFromJson(const Json& json);

// The stored document of a plan, and back.
std::string encodePlan(const PromptPlan& plan);
// Takes the text that encodePlan returns and throws when a part of the plan cannot be read; no
// partly filled plan comes back.
PromptPlan decodePlan(std::string_view document);

}  // namespace lumeno
