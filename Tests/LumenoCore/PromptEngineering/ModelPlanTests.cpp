/*
 * Follows a plan from JSON text to a form the rest of the program can use. Decoding is lenient for
 * plain string lists and strict elsewhere, throwing DecodingError for the whole document.
 * Validation then takes the known paths, throws ValidationError for blank or oversized plans and
 * dependency cycles, and otherwise returns a repaired copy together with the references it
 * dropped. Encoding is checked by a round trip. Most tests start from a default plan or a minimal
 * valid one and change just the fields under test.
 */
#include "PromptEngineering/ModelPlan.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace lumeno;

namespace {

using Task = ModelPlan::Task;

ModelPlan decode(const std::string& text) { return decodeModelPlan(text); }

// Intent and objective are the two texts validation insists on, so this passes as it stands and a
// test fails only through what it adds.
ModelPlan validPlan() {
    ModelPlan plan;
    plan.intent = "Add dark mode";
    plan.objective = "Add a dark appearance";
    return plan;
}

std::vector<std::string> ids(const std::vector<Task>& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks) out.push_back(t.id);
    return out;
}

TEST(ModelPlanDecoding, EmptyObjectGivesDefaultsThatFailValidationOnIntent) {
    const ModelPlan plan = decode("{}");
    EXPECT_EQ(plan, ModelPlan{});
    EXPECT_FALSE(plan.plannedComponents.has_value());
    EXPECT_FALSE(plan.exampleReport.has_value());
    EXPECT_TRUE(plan.intentPreserved);
    EXPECT_EQ(plan.recoveryEdits, 0);
    try {
        // Intent and objective are both empty here, so the error also fixes the order of the
        // checks: intent comes first.
        plan.validated({});
        FAIL() << "validated an empty plan";
    } catch (const ModelPlan::ValidationError& error) {
        EXPECT_EQ(error, ModelPlan::ValidationError::empty("intent"));
        EXPECT_STREQ(error.what(), "The model returned an empty intent.");
    }
}

// A string list of the wrong type decodes as empty, and one bad element empties the whole list:
// ["a", 1] does not keep "a". A bare string becomes a single trimmed element, or none if it is
// blank, while strings already inside an array keep their spaces and may be empty. For
// plannedComponents, null means absent but [] means present and empty.
TEST(ModelPlanDecoding, LenientListsAndDefaults) {
    struct Case {
        const char* json;
        std::function<void(ModelPlan&)> expect;  // builds the expected plan from the default one
    };
    const Case cases[] = {
        {R"({"constraints": 5})", [](ModelPlan&) {}},
        {R"({"constraints": ["a", 1]})", [](ModelPlan&) {}},
        {R"({"constraints": {"a": "b"}, "missingInformation": true})", [](ModelPlan&) {}},
        {R"({"successCriteria": "  \n phrase \n"})", [](ModelPlan& p) { p.successCriteria = {"phrase"}; }},
        {R"({"successCriteria": "   "})", [](ModelPlan&) {}},
        {R"({"successCriteria": ["  a ", ""]})", [](ModelPlan& p) { p.successCriteria = {"  a ", ""}; }},
        {R"({"intent": " \t", "objective": " Goal "})", [](ModelPlan& p) { p.intent = p.objective = " Goal "; }},
        {R"({"intent": "\n", "objective": "Goal"})", [](ModelPlan& p) { p.intent = "\n";
             // An intent of spaces and tabs is replaced by the objective, copied untrimmed, as in
             // the case above. A newline does not count as blank for this rule, so here the intent
             // stays "\n".
             p.objective = "Goal";
         }},
        {R"({"intent": null, "tasks": null, "plannedComponents": null, "intentPreserved": null})",
         [](ModelPlan&) {}},
        {R"({"plannedComponents": []})", [](ModelPlan& p) { p.plannedComponents.emplace(); }},
        {R"({"plannedComponents": [{"name": "Cache"}]})",
         [](ModelPlan& p) { p.plannedComponents = std::vector<ModelPlan::Planned>{{"Cache", "library", {}}}; }},
        {R"({"tasks": [{"title": "A", "dependsOn": null}], "codeReferences": [{"path": "a.ts", "symbol": "f"}]})",
         [](ModelPlan& p) {
             p.tasks = {{"", "A", "", {}}};
             p.codeReferences = {{"a.ts", "f", ""}};
         }},
        {R"({"exampleReport": "Done.", "intentPreserved": false, "recoveryEdits": 3, "extra": [1]})",
         [](ModelPlan& p) {
             // The recoveryEdits and extra keys are ignored, so the expected plan keeps its
             // default count of 0 and not the 3 in the text.
             p.exampleReport = "Done.";
             p.intentPreserved = false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Starting from the default plan means that a field the case does not set must come out of
        // decoding at its default.
        ModelPlan expected;
        c.expect(expected);
        EXPECT_EQ(decode(c.json), expected);
    }
}

// One wrong type deep inside a list is enough to reject everything. The dependsOn list is strict,
// unlike constraints, so ["t1", 2] throws instead of turning into an empty list. Decoding does not
// balance brackets either: {"a":1 without its closer is an error.
TEST(ModelPlanDecoding, WrongTypesWhereTheAnswerIsNoPlanFailTheWholeDecode) {
    const char* cases[] = {
        "[]",
        "\"plan\"",
        R"({"intent": 5})",
        R"({"role": ["a"]})",
        R"({"tasks": "t1"})",
        R"({"tasks": ["t1"]})",
        R"({"tasks": [{"id": 1}]})",
        R"({"tasks": [{"dependsOn": "t1"}]})",
        R"({"tasks": [{"dependsOn": ["t1", 2]}]})",
        R"({"codeReferences": [{"path": "a", "symbol": 3}]})",
        R"({"plannedComponents": {"name": "x"}})",
        R"({"plannedComponents": [{"type": 2}]})",
        R"({"exampleReport": 1})",
        R"({"intentPreserved": "yes"})",
        "",
        "{\"intent\": \"\xFF\"}",
        "{\"a\":1",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(decode(c), DecodingError);
    }
}

TEST(ModelPlanDecoding, HostileDocumentsFailCleanly) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_THROW(decode(deep), DecodingError);
    // The same 200,000-level value has two outcomes, depending on the field: constraints treats it
    // as a wrong type and becomes empty, while tasks throws. Either way, parsing has to get
    // through the depth first.
    EXPECT_EQ(decode("{\"constraints\":" + deep + "}").constraints, std::vector<std::string>{});
    EXPECT_THROW(decode("{\"tasks\":" + deep + "}"), DecodingError);
    EXPECT_THROW(decode(std::string(1 << 20, '{')), DecodingError);
}

TEST(ModelPlanEncoding, RoundTripsAndNeverWritesRecoveryEdits) {
    ModelPlan plan = validPlan();
    plan.tasks = {{"t1", "Find", "where", {}}, {"t2", "Change", "", {"t1"}}};
    plan.codeReferences = {{"src/a.ts", std::nullopt, "entry"}, {"src/b.ts", "run", "helper"}};
    plan.plannedComponents = std::vector<ModelPlan::Planned>{{"Limiter", "service", {"api"}}};
    plan.exampleReport = "Changed a.ts";
    plan.intentPreserved = false;
    plan.constraints = {"Keep the API"};
    plan.recoveryEdits = 2;

    const Json json = toJson(plan);
    EXPECT_FALSE(json.contains("recoveryEdits"));
    // The first reference has no symbol, and its key must be left out, not written as null.
    EXPECT_FALSE(json["codeReferences"][0].contains("symbol"));
    ModelPlan expected = plan;
    // The count is not written to JSON, so a decoded plan starts again at 0 although the source
    // held 2.
    expected.recoveryEdits = 0;
    EXPECT_EQ(modelPlanFromJson(json), expected);

    const Json bare = toJson(validPlan());
    EXPECT_FALSE(bare.contains("plannedComponents"));
    EXPECT_FALSE(bare.contains("exampleReport"));
}

TEST(ModelPlanValidation, ErrorsAndTheirTexts) {
    auto withCount = [](std::function<void(ModelPlan&, std::size_t)> fill, std::size_t count) {
        ModelPlan plan = validPlan();
        fill(plan, count);
        return plan;
    };
    // The blank ids are deliberate: repair numbers them, so 25 such tasks validate and only the
    // count can fail.
    auto tasks = [](ModelPlan& p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p.tasks.push_back({"", "task", "", {}});
    };
    auto constraints = [](ModelPlan& p, std::size_t n) { p.constraints.assign(n, "c"); };
    auto criteria = [](ModelPlan& p, std::size_t n) { p.successCriteria.assign(n, "c"); };
    auto references = [](ModelPlan& p, std::size_t n) { p.codeReferences.assign(n, {"a.ts", {}, ""}); };

    ModelPlan blankObjective = validPlan();
    blankObjective.objective = " \t";
    // Both lists are over the limit here, which shows that tasks are counted before references.
    ModelPlan tasksAndReferences = withCount(tasks, 26);
    references(tasksAndReferences, 26);
    ModelPlan cycle = validPlan();
    cycle.tasks = {{"t1", "A", "", {"t2"}}, {"t2", "B", "", {"t1"}}};

    struct Case {
        const char* name;
        ModelPlan plan;
        const char* description;
    };
    const Case cases[] = {
        {"blank objective", blankObjective, "The model returned an empty objective."},
        {"26 tasks", withCount(tasks, 26), "The model returned too many tasks."},
        {"26 constraints", withCount(constraints, 26), "The model returned too many constraints."},
        {"26 criteria", withCount(criteria, 26), "The model returned too many success criteria."},
        {"26 references", withCount(references, 26), "The model returned too many references."},
        {"tasks before references", tasksAndReferences, "The model returned too many tasks."},
        {"mutual dependency", cycle, "The model returned cyclic task dependencies."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.plan.validated({"a.ts"});
            ADD_FAILURE() << "validated";
        } catch (const ModelPlan::ValidationError& error) {
            EXPECT_STREQ(error.what(), c.description);
        }
    }

    // The limit of 25 is inclusive for all four lists: 25 passes here, while 26 throws in the
    // table above.
    const std::vector<std::function<void(ModelPlan&, std::size_t)>> fills = {tasks, constraints, criteria, references};
    for (const auto& fill : fills) {
        EXPECT_NO_THROW(withCount(fill, 25).validated({"a.ts"}));
    }
    // These errors are built directly because validation does not raise them for such plans: the
    // repair test below shows repeated ids being renumbered and unknown dependencies being
    // dropped.
    EXPECT_STREQ(ModelPlan::ValidationError::duplicateTaskID("t1").what(), "The model returned duplicate task id t1.");
    EXPECT_STREQ(ModelPlan::ValidationError::unknownDependency("t9").what(), "A task depends on unknown task t9.");
}

TEST(ModelPlanValidation, RepairsTaskIdentifiersAndDependencies) {
    struct Case {
        const char* name;
        std::vector<Task> tasks;
        std::vector<Task> repaired;
    };
    // A blank or repeated id becomes "t" plus the task's position, counting upward while an
    // earlier task holds that id. With t2, blank, blank, the second task finds t2 taken and gets
    // t3, and the third finds t3 taken and gets t4. Dependencies resolve against the final ids:
    // exact id first, then title in any case. Unknown and self references go, but duplicates stay,
    // so "fInD", "unknown", "t1", "t1" becomes t1 three times.
    const Case cases[] = {
        {"blank id", {{"", "A", "", {}}, {"t1", "B", "", {}}}, {{"t1", "A", "", {}}, {"t2", "B", "", {}}}},
        {"repeated id",
         {{"a", "A", "", {}}, {"a", "B", "", {}}, {"a", "C", "", {}}},
         {{"a", "A", "", {}}, {"t2", "B", "", {}}, {"t3", "C", "", {}}}},
        {"numbering skips taken ids",
         {{"t2", "A", "", {}}, {"", "B", "", {}}, {"", "C", "", {}}},
         {{"t2", "A", "", {}}, {"t3", "B", "", {}}, {"t4", "C", "", {}}}},
        {"later explicit id loses the clash",
         {{"", "A", "", {}}, {"t1", "B", "", {}}},
         {{"t1", "A", "", {}}, {"t2", "B", "", {}}}},
        {"spaces around an id", {{" \tx ", "A", "", {}}}, {{"x", "A", "", {}}}},
        {"self by id and by title",
         {{"t1", "Find", "", {"t1", "FIND", "t2"}}, {"t2", "Fix", "", {}}},
         {{"t1", "Find", "", {"t2"}}, {"t2", "Fix", "", {}}}},
        {"titles in any case map to the first such task",
         {{"t1", "Find", "", {}}, {"t2", "find", "", {}}, {"t3", "Fix", "", {"fInD", "unknown", "t1", "t1"}}},
         {{"t1", "Find", "", {}}, {"t2", "find", "", {}}, {"t3", "Fix", "", {"t1", "t1", "t1"}}}},
        {"ids match case-sensitively", {{"t1", "A", "", {}}, {"t2", "B", "", {"T1", " t1"}}},
         {{"t1", "A", "", {}}, {"t2", "B", "", {}}}},
        {"dependency on a renamed id follows the final ids",
         {{"a", "A", "", {}}, {"a", "B", "", {"t2"}}, {"c", "C", "", {"t2"}}},
         {{"a", "A", "", {}}, {"t2", "B", "", {}}, {"c", "C", "", {"t2"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelPlan::repairedTasks(c.tasks), c.repaired);
        ModelPlan plan = validPlan();
        plan.tasks = c.tasks;
        // Validation must give the same tasks as calling the repair directly.
        EXPECT_EQ(plan.validated({}).plan.tasks, c.repaired);
    }

    // Depending on a later task is allowed, and the tasks are not reordered to put it first.
    ModelPlan forward = validPlan();
    forward.tasks = {{"t1", "A", "", {"t2"}}, {"t2", "B", "", {}}};
    EXPECT_EQ(ids(forward.validated({}).plan.tasks), (std::vector<std::string>{"t1", "t2"}));
}

TEST(ModelPlanValidation, KeepsOnlyReferencesToKnownPathsAndFolders) {
    ModelPlan plan = validPlan();
    for (const char* path : {"docs/guide/intro.md", "docs/guide/", "Docs/guide/intro.md", "docs/guide", "readme.md",
                             "docs/gui", "readme.md"})
        plan.codeReferences.push_back({path, std::nullopt, "why"});

    // A reference is kept if it equals a known path or is a parent folder of one, so "docs/guide"
    // stays. "docs/gui" is a prefix of the text but does not end at a slash, and a trailing slash
    // or different letter case also fails. Dropped paths keep their order and their repeats, hence
    // readme.md twice.
    const auto result = plan.validated({"docs/guide/intro.md", "src"});
    std::vector<std::string> kept;
    for (const auto& r : result.plan.codeReferences) kept.push_back(r.path);
    EXPECT_EQ(kept, (std::vector<std::string>{"docs/guide/intro.md", "docs/guide"}));
    EXPECT_EQ(result.droppedReferences, (std::vector<std::string>{"docs/guide/", "Docs/guide/intro.md", "readme.md",
                                                                  "docs/gui", "readme.md"}));

    EXPECT_EQ(plan.validated({}).droppedReferences.size(), plan.codeReferences.size());
    EXPECT_TRUE(plan.validated({}).plan.codeReferences.empty());
    EXPECT_TRUE(validPlan().validated({}).droppedReferences.empty());
}

TEST(ModelPlanValidation, LeavesEveryOtherFieldUntouched) {
    ModelPlan plan = validPlan();
    plan.intent = "  padded intent \n";
    plan.objective = "\tpadded objective ";
    plan.constraints = {" c "};
    // Forty entries pass because the limit of 25 does not cover missingInformation.
    plan.missingInformation.assign(40, "open");
    plan.recoveryEdits = 3;
    plan.exampleReport = "";
    // With no tasks or references to repair, the whole plan can be compared, including the padding
    // that validation must not trim.
    EXPECT_EQ(plan.validated({}).plan, plan);
}

}  // namespace
