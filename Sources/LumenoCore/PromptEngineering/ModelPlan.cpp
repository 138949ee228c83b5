/*
 * Turns the planning model's JSON into a ModelPlan, writes a plan back as JSON, and checks a
 * decoded plan before use. Decoding reads the keys through small helpers that treat a missing key
 * and a null alike, so leniency or strictness is chosen per key by the helper called. Validation
 * works on a copy: it checks the required texts and list sizes, repairs the tasks, looks for
 * cycles and then filters the references. The repair has to come before the cycle check, because
 * the task graph is built on the repaired ids.
 */
#include "PromptEngineering/ModelPlan.hpp"

#include "PromptEngineering/PromptComposer.hpp"
#include "Text/Text.hpp"

#include <map>
#include <unordered_set>

namespace lumeno {

// --- Validation errors ---

ModelPlan::ValidationError::ValidationError(Kind kind, std::string payload, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

ModelPlan::ValidationError ModelPlan::ValidationError::empty(const std::string& field) {
    return {Kind::empty, field, "The model returned an empty " + field + "."};
}
ModelPlan::ValidationError ModelPlan::ValidationError::duplicateTaskID(const std::string& id) {
    return {Kind::duplicateTaskID, id, "The model returned duplicate task id " + id + "."};
}
ModelPlan::ValidationError ModelPlan::ValidationError::unknownDependency(const std::string& id) {
    return {Kind::unknownDependency, id, "A task depends on unknown task " + id + "."};
}
// The label is both the payload that equality compares and part of the sentence the user reads, so
// it has to be a plural phrase that fits after "too many".
ModelPlan::ValidationError ModelPlan::ValidationError::tooLarge(const std::string& label) {
    return {Kind::tooLarge, label, "The model returned too many " + label + "."};
}
ModelPlan::ValidationError ModelPlan::ValidationError::cyclicDependencies() {
    return {Kind::cyclicDependencies, {}, "The model returned cyclic task dependencies."};
}

// --- Decoding ---

namespace {

// The value of a key, or nothing when the key is missing or null.
const Json* value(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    // The pointer refers into `object`, so it must not outlive it.
    return &*it;
}

// The fallback covers only a missing or null key; an empty string that is present stays empty.
std::string stringField(const Json& object, const char* key, const char* whenAbsent = "") {
    const Json* v = value(object, key);
    return v ? json::string(*v, key) : std::string(whenAbsent);
}

std::vector<std::string> stringArray(const Json& object, const char* key) {
    const Json* v = value(object, key);
    return v ? json::strings(*v, key) : std::vector<std::string>{};
}

bool isStringArray(const Json& v) {
    // An empty array passes, so it decodes to an empty list.
    if (!v.is_array()) return false;
    for (const Json& element : v)
        if (!element.is_string()) return false;
    return true;
}

// A list the model may give as one string, or get wrong entirely: never fails.
std::vector<std::string> strings(const Json& object, const char* key) {
    const Json* v = value(object, key);
    if (!v) return {};
    // One element of another type spoils the whole list: ["a", 1] gives an empty list, not "a".
    // Array items are kept as they are, while a lone string is trimmed and dropped when blank.
    if (isStringArray(*v)) return v->get<std::vector<std::string>>();
    if (v->is_string()) {
        std::string trimmed = text::trimWhitespaceAndNewlines(v->get_ref<const std::string&>());
        if (trimmed.empty()) return {};
        return {std::move(trimmed)};
    }
    return {};
}

// Unlike the lenient lists, one element that is not an object fails the decoding of the whole
// plan.
void expectElementObject(const Json& element, const char* what) {
    if (!element.is_object()) throw DecodingError(std::string("Expected an object for each of \"") + what + "\"");
}

ModelPlan::Task taskFromJson(const Json& element) {
    expectElementObject(element, "tasks");
    return {stringField(element, "id"), stringField(element, "title"), stringField(element, "detail"),
            stringArray(element, "dependsOn")};
}

ModelPlan::Reference referenceFromJson(const Json& element) {
    expectElementObject(element, "codeReferences");
    ModelPlan::Reference reference;
    reference.path = stringField(element, "path");
    if (const Json* symbol = value(element, "symbol")) reference.symbol = json::string(*symbol, "symbol");
    reference.reason = stringField(element, "reason");
    return reference;
}

ModelPlan::Planned plannedFromJson(const Json& element) {
    expectElementObject(element, "plannedComponents");
    return {stringField(element, "name"), stringField(element, "type", "library"), stringArray(element, "connectsTo")};
}

// `read(object)` in the return type is never run; it only names what the reader returns, so one
// template serves tasks, references and planned components.
template <typename F>
auto elements(const Json& object, const char* key, F&& read) -> std::vector<decltype(read(object))> {
    const Json* v = value(object, key);
    if (!v) return {};
    return json::list(*v, key, read);
}

}  // namespace

ModelPlan modelPlanFromJson(const Json& json) {
    if (!json.is_object()) throw DecodingError("Expected a JSON object for the plan");
    ModelPlan plan;
    plan.intent = stringField(json, "intent");
    plan.taskType = stringField(json, "taskType");
    plan.role = stringField(json, "role");
    plan.objective = stringField(json, "objective");
    plan.confirmedRequirements = strings(json, "confirmedRequirements");
    plan.suggestedDecisions = strings(json, "suggestedDecisions");
    plan.constraints = strings(json, "constraints");
    plan.tasks = elements(json, "tasks", taskFromJson);
    plan.successCriteria = strings(json, "successCriteria");
    plan.missingInformation = strings(json, "missingInformation");
    plan.verificationSteps = strings(json, "verificationSteps");
    plan.codeReferences = elements(json, "codeReferences", referenceFromJson);
    // A missing or null key leaves the optional unset, while [] gives a set but empty list; toJson
    // keeps that difference.
    if (value(json, "plannedComponents")) plan.plannedComponents = elements(json, "plannedComponents", plannedFromJson);
    if (const Json* report = value(json, "exampleReport")) plan.exampleReport = json::string(*report, "exampleReport");
    if (const Json* preserved = value(json, "intentPreserved"))
        plan.intentPreserved = json::boolean(*preserved, "intentPreserved");
    // The JSON carries no repair count, so a caller that has one must set it after decoding.
    plan.recoveryEdits = 0;
    // A small model often leaves the intent blank while stating the objective. Only spaces and
    // tabs count as blank here: an intent of line breaks is kept.
    if (text::trim(plan.intent).empty()) plan.intent = plan.objective;
    return plan;
}

ModelPlan decodeModelPlan(std::string_view jsonText) { return modelPlanFromJson(json::parse(jsonText)); }

// --- Encoding ---

Json toJson(const ModelPlan::Task& task) {
    return Json{{"id", task.id}, {"title", task.title}, {"detail", task.detail}, {"dependsOn", task.dependsOn}};
}

Json toJson(const ModelPlan::Reference& reference) {
    Json out{{"path", reference.path}, {"reason", reference.reason}};
    if (reference.symbol) out["symbol"] = *reference.symbol;
    return out;
}

Json toJson(const ModelPlan::Planned& planned) {
    return Json{{"name", planned.name}, {"type", planned.type}, {"connectsTo", planned.connectsTo}};
}

Json toJson(const ModelPlan& plan) {
    // Starting from arrays matters: a default Json is null, so a plan without tasks would
    // otherwise be written with null in place of [].
    Json tasks = Json::array(), references = Json::array();
    for (const auto& t : plan.tasks) tasks.push_back(toJson(t));
    for (const auto& r : plan.codeReferences) references.push_back(toJson(r));
    Json out{
        {"intent", plan.intent},
        {"taskType", plan.taskType},
        {"role", plan.role},
        {"objective", plan.objective},
        {"confirmedRequirements", plan.confirmedRequirements},
        {"suggestedDecisions", plan.suggestedDecisions},
        {"constraints", plan.constraints},
        {"tasks", std::move(tasks)},
        {"successCriteria", plan.successCriteria},
        {"missingInformation", plan.missingInformation},
        {"verificationSteps", plan.verificationSteps},
        {"codeReferences", std::move(references)},
        {"intentPreserved", plan.intentPreserved},
    };
    if (plan.plannedComponents) {
        Json planned = Json::array();
        for (const auto& p : *plan.plannedComponents) planned.push_back(toJson(p));
        out["plannedComponents"] = std::move(planned);
    }
    if (plan.exampleReport) out["exampleReport"] = *plan.exampleReport;
    return out;
}

// --- Validation and repair ---

std::vector<ModelPlan::Task> ModelPlan::repairedTasks(std::vector<Task> tasks) {
    // Identifiers: an earlier task wins a clash; a blank or taken id becomes "t" + its position,
    // counting on past ids that are already taken.
    std::unordered_set<std::string> assigned;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // Ids are settled in task order against the earlier ones only: "a", "a", "" become "a",
        // "t2", "t3", and "t2", "" become "t2", "t3" because the second task's own "t2" is taken.
        std::string id = text::trim(tasks[i].id);
        if (id.empty() || assigned.count(id)) {
            std::size_t n = i + 1;
            while (assigned.count("t" + std::to_string(n))) ++n;
            id = "t" + std::to_string(n);
        }
        // Copied into the task first, since the next line moves the string away.
        tasks[i].id = id;
        assigned.insert(std::move(id));
    }

    std::map<std::string, std::string> idByTitle;
    // Built once the ids are final. emplace keeps the first entry, so a title shared by several
    // tasks stands for the earliest of them.
    for (const auto& task : tasks) idByTitle.emplace(text::lower(task.title), task.id);

    for (auto& task : tasks) {
        std::vector<std::string> dependsOn;
        for (const auto& entry : task.dependsOn) {
            // An exact id wins over a title. A task's own id is dropped here and is not tried as a
            // title afterwards.
            if (assigned.count(entry)) {
                if (entry != task.id) dependsOn.push_back(entry);
                continue;
            }
            auto byTitle = idByTitle.find(text::lower(entry));
            if (byTitle != idByTitle.end() && byTitle->second != task.id) dependsOn.push_back(byTitle->second);
        }
        task.dependsOn = std::move(dependsOn);
    }
    return tasks;
}

ModelPlan::Validated ModelPlan::validated(const std::set<std::string>& knownPaths) const {
    // Decoding fills a blank intent from the objective, so a decoded plan fails here only when
    // both are blank; a blank objective beside a real intent fails on the next line.
    if (text::trim(intent).empty()) throw ValidationError::empty("intent");
    if (text::trim(objective).empty()) throw ValidationError::empty("objective");

    constexpr std::size_t limit = 25;
    // Exactly 25 items pass and 26 throw. The model's own lists are counted, before any reference
    // is dropped.
    if (tasks.size() > limit) throw ValidationError::tooLarge("tasks");
    if (constraints.size() > limit) throw ValidationError::tooLarge("constraints");
    if (successCriteria.size() > limit) throw ValidationError::tooLarge("success criteria");
    if (codeReferences.size() > limit) throw ValidationError::tooLarge("references");

    Validated result{*this, {}};
    result.plan.tasks = repairedTasks(tasks);

    std::vector<PlanTask> graph;
    graph.reserve(result.plan.tasks.size());
    // After the repair each id is unique and each dependency names a task in this graph, so a
    // failed ordering can be reported as a cycle.
    for (const auto& task : result.plan.tasks) graph.push_back({task.id, task.title, "", task.dependsOn});
    if (!PromptComposer::topologicalOrder(graph)) throw ValidationError::cyclicDependencies();

    // A reference names a known file, or a folder that holds one; compared exactly, since a path
    // the model changed in any way names nothing the workspace knows.
    auto isKnown = [&](const std::string& path) {
        if (knownPaths.count(path)) return true;
        // The slash keeps a partial name from matching: "src/app" finds "src/app/main.cpp", but
        // "src/ap" does not. In the sorted set, paths with this prefix begin at lower_bound, so
        // testing that one entry is enough.
        const std::string folder = path + "/";
        auto next = knownPaths.lower_bound(folder);
        return next != knownPaths.end() && next->compare(0, folder.size(), folder) == 0;
    };
    std::vector<Reference> kept;
    for (const auto& reference : codeReferences) {
        if (isKnown(reference.path)) {
            kept.push_back(reference);
        } else {
            // An unknown path does not fail the plan; it is reported to the caller, once for each
            // reference that named it.
            result.droppedReferences.push_back(reference.path);
        }
    }
    result.plan.codeReferences = std::move(kept);
    return result;
}

}  // namespace lumeno
