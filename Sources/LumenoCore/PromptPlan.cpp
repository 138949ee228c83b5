/*
 * Turns a plan and its parts into JSON and rebuilds them from it. Encoding starts in encodePlan,
 * which has the plan's toJson call the overloads for the nested records; decoding starts in
 * decodePlan and runs through the matching FromJson readers. Each record's writer and reader share
 * nothing but the key texts, so a key renamed, added or dropped on one side has to change on the
 * other as well. Optional fields are written only when set and read with the optional accessors,
 * while the remaining keys are required. A reader that fails throws, so a caller receives a
 * complete plan or none.
 */
#include "PromptPlan.hpp"

namespace lumeno {

namespace {

// Makes a list one JSON value before it enters a braced key and value pair. An empty list still
// produces its key, which the readers need because they require the list keys.
Json strings(const std::vector<std::string>& values) { return Json(values); }

}  // namespace

// All four keys are written even when their values are empty, since planTaskFromJson requires each
// of them.
Json toJson(const PlanTask& t) {
    return {{"id", t.id}, {"title", t.title}, {"detail", t.detail}, {"dependsOn", strings(t.dependsOn)}};
}

Json toJson(const CodeReference& r) {
    // The source is stored as its raw text and not as a number, so reordering the enumerators
    // leaves stored plans readable, while changing a text does not.
    Json out = {{"path", r.path}, {"reason", r.reason}, {"source", rawValue(r.source)}};
    // The test asks whether a symbol is set, not whether it has characters: an empty but set
    // symbol is still written.
    if (r.symbol) out["symbol"] = *r.symbol;
    return out;
}

Json toJson(const PlannedComponent& c) {
    return {{"id", c.id}, {"name", c.name}, {"type", rawValue(c.type)}, {"connectsTo", strings(c.connectsTo)}};
}

Json toJson(const IntentValidation& v) {
    Json out = {{"missingTerms", strings(v.missingTerms)}, {"repaired", v.repaired}};
    // Tests for presence, not truth, so a reported false is written as false. Dropping it would
    // read back as "not reported", and passed() would then turn a failed validation into a passed
    // one.
    if (v.modelReportedPreserved) out["modelReportedPreserved"] = *v.modelReportedPreserved;
    return out;
}

Json toJson(const PipelineTrace& t) {
    // Starts as an array so that a trace without events still writes an empty list under the
    // required key.
    Json events = Json::array();
    // Events are written in vector order, which is the order in which add() appended them.
    for (const auto& e : t.events) events.push_back({{"stage", e.stage}, {"outcome", e.outcome}, {"detail", e.detail}});
    Json out = {{"tier", t.tier},
                {"events", events},
                {"modelCalls", t.modelCalls},
                {"retries", t.retries},
                {"jsonRecoveryEdits", t.jsonRecoveryEdits},
                {"corrections", t.corrections}};
    if (t.fallbackReason) out["fallbackReason"] = *t.fallbackReason;
    return out;
}

Json toJson(const PlaybookGuidance& g) {
    Json out = {{"topic", g.topic},
                {"investigate", strings(g.investigate)},
                {"goodLooksLike", strings(g.goodLooksLike)},
                {"examples", strings(g.examples)},
                {"avoid", strings(g.avoid)}};
    // The one optional part of the guidance; the topic and the four lists are written even when
    // empty.
    if (g.direction) out["direction"] = *g.direction;
    return out;
}

Json toJson(const PromptPlan& p) {
    Json techniques = Json::array();
    // Keeps the order of the selection and any repeats, storing each technique by its raw text.
    for (auto t : p.selectedTechniques) techniques.push_back(rawValue(t));
    Json out = {
        {"id", p.id.string()},
        {"originalPrompt", p.originalPrompt},
        {"optimizedPrompt", p.optimizedPrompt},
        {"chainedPrompts", strings(p.chainedPrompts)},
        {"mode", rawValue(p.mode)},
        {"intent", p.intent},
        {"taskType", rawValue(p.taskType)},
        {"selectedTechniques", techniques},
        {"codeReferences", json::array(p.codeReferences)},
        {"tasks", json::array(p.tasks)},
        {"constraints", strings(p.constraints)},
        {"successCriteria", strings(p.successCriteria)},
        {"missingInformation", strings(p.missingInformation)},
        {"confirmedRequirements", strings(p.confirmedRequirements)},
        {"suggestedDecisions", strings(p.suggestedDecisions)},
        {"plannedComponents", json::array(p.plannedComponents)},
        {"iterationLimit", p.iterationLimit},
        {"verificationInstructions", strings(p.verificationInstructions)},
        {"validation", toJson(p.validation)},
        {"provider", p.provider},
        {"notices", strings(p.notices)},
        {"cacheKey", p.cacheKey},
        {"createdAt", p.createdAt},
        {"updatedAt", p.updatedAt},
    };
    // These five keys, from revisionOf to trace, are the ones a stored plan may lack.
    // promptPlanFromJson reads the same five as optional, and the two sets must stay equal.
    if (p.revisionOf) out["revisionOf"] = p.revisionOf->string();
    if (p.workspaceID) out["workspaceID"] = p.workspaceID->string();
    if (p.guidance) out["guidance"] = toJson(*p.guidance);
    // A terminology list that is set but empty is written as an empty array, which keeps it
    // distinct from one that was never set.
    if (p.terminology) out["terminology"] = strings(*p.terminology);
    if (p.trace) out["trace"] = toJson(*p.trace);
    return out;
}

PlanTask planTaskFromJson(const Json& j) {
    json::expectObject(j, "task");
    // The values fill PlanTask by position, in the order its fields are declared. Three of them
    // are strings, so swapping two here or in the struct still compiles and silently exchanges
    // their contents.
    return {json::requireString(j, "id"), json::requireString(j, "title"), json::requireString(j, "detail"),
            json::requireStrings(j, "dependsOn")};
}

CodeReference codeReferenceFromJson(const Json& j) {
    json::expectObject(j, "code reference");
    // Follows the field order of CodeReference, with the symbol second, although the writer adds
    // that key last; the keys are looked up by name, so their order in the document plays no part.
    return {json::requireString(j, "path"), json::optionalString(j, "symbol"), json::requireString(j, "reason"),
            json::requireRawEnum<CodeReference::Source>(j, "source")};
}

PlannedComponent plannedComponentFromJson(const Json& j) {
    json::expectObject(j, "planned component");
    return {json::requireString(j, "id"), json::requireString(j, "name"), json::requireRawEnum<ComponentType>(j, "type"),
            json::requireStrings(j, "connectsTo")};
}

IntentValidation intentValidationFromJson(const Json& j) {
    json::expectObject(j, "validation");
    // The model's report may be absent, but the repaired flag may not: the writer puts it in every
    // validation.
    return {json::requireStrings(j, "missingTerms"), json::optionalBool(j, "modelReportedPreserved"),
            json::requireBool(j, "repaired")};
}

PipelineTrace pipelineTraceFromJson(const Json& j) {
    json::expectObject(j, "trace");
    PipelineTrace t;
    t.tier = json::requireString(j, "tier");
    // Each element goes through the lambda, so a single malformed event makes the whole trace, and
    // with it the plan, unreadable.
    t.events = json::list(json::require(j, "events"), "events", [](const Json& e) {
        json::expectObject(e, "event");
        return PipelineTrace::Event{json::requireString(e, "stage"), json::requireString(e, "outcome"),
                                    json::requireString(e, "detail")};
    });
    t.modelCalls = json::requireInteger(j, "modelCalls");
    t.retries = json::requireInteger(j, "retries");
    t.jsonRecoveryEdits = json::requireInteger(j, "jsonRecoveryEdits");
    t.corrections = json::requireInteger(j, "corrections");
    // Stays empty when the key is absent, which is how the writer records a run without a fallback
    // reason.
    t.fallbackReason = json::optionalString(j, "fallbackReason");
    return t;
}

PlaybookGuidance playbookGuidanceFromJson(const Json& j) {
    json::expectObject(j, "guidance");
    // Filled by position: the four lists at the end share one type, so their order must match the
    // struct or, for example, the examples would land in avoid without a compile error.
    return {json::requireString(j, "topic"),          json::optionalString(j, "direction"),
            json::requireStrings(j, "investigate"),   json::requireStrings(j, "goodLooksLike"),
            json::requireStrings(j, "examples"),      json::requireStrings(j, "avoid")};
}

PromptPlan promptPlanFromJson(const Json& j) {
    json::expectObject(j, "plan");
    // Filled field by field, so the order here need not follow the struct. A new field belongs
    // among the optional reads: a required one would make every plan stored before it unreadable.
    PromptPlan p;
    p.id = json::requireUUID(j, "id");
    p.revisionOf = json::optionalUUID(j, "revisionOf");
    p.workspaceID = json::optionalUUID(j, "workspaceID");
    p.originalPrompt = json::requireString(j, "originalPrompt");
    p.optimizedPrompt = json::requireString(j, "optimizedPrompt");
    p.chainedPrompts = json::requireStrings(j, "chainedPrompts");
    p.mode = json::requireRawEnum<PromptMode>(j, "mode");
    p.intent = json::requireString(j, "intent");
    p.taskType = json::requireRawEnum<TaskType>(j, "taskType");
    // Each entry is matched against the raw texts of PromptTechnique; one unknown text rejects the
    // whole plan instead of being skipped.
    p.selectedTechniques = json::list(json::require(j, "selectedTechniques"), "selectedTechniques",
                                      [](const Json& e) { return json::rawEnum<PromptTechnique>(e, "selectedTechniques"); });
    p.codeReferences = json::list(json::require(j, "codeReferences"), "codeReferences", codeReferenceFromJson);
    p.tasks = json::list(json::require(j, "tasks"), "tasks", planTaskFromJson);
    p.constraints = json::requireStrings(j, "constraints");
    p.successCriteria = json::requireStrings(j, "successCriteria");
    p.missingInformation = json::requireStrings(j, "missingInformation");
    p.confirmedRequirements = json::requireStrings(j, "confirmedRequirements");
    p.suggestedDecisions = json::requireStrings(j, "suggestedDecisions");
    p.plannedComponents = json::list(json::require(j, "plannedComponents"), "plannedComponents", plannedComponentFromJson);
    p.iterationLimit = json::requireInteger(j, "iterationLimit");
    p.verificationInstructions = json::requireStrings(j, "verificationInstructions");
    // A missing key leaves the guidance unset, but one that is present is read strictly, so a
    // broken guidance fails the plan and is not dropped. The trace below follows the same rule.
    if (const Json* g = json::optional(j, "guidance")) p.guidance = playbookGuidanceFromJson(*g);
    p.terminology = json::optionalStrings(j, "terminology");
    p.validation = intentValidationFromJson(json::require(j, "validation"));
    p.provider = json::requireString(j, "provider");
    p.notices = json::requireStrings(j, "notices");
    if (const Json* t = json::optional(j, "trace")) p.trace = pipelineTraceFromJson(*t);
    p.cacheKey = json::requireString(j, "cacheKey");
    p.createdAt = json::requireNumber(j, "createdAt");
    p.updatedAt = json::requireNumber(j, "updatedAt");
    return p;
}

std::string encodePlan(const PromptPlan& plan) { return json::dump(toJson(plan)); }

// Parses first and checks the structure afterwards, so a document can be well-formed JSON and
// still be refused as a plan.
PromptPlan decodePlan(std::string_view document) { return promptPlanFromJson(json::parse(document)); }

}  // namespace lumeno
