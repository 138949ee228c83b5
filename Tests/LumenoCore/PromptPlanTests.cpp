#include "PromptPlan.hpp"
#include "Text/Text.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

PromptPlan minimalPlan() {
    PromptPlan p;
    p.id = UUID::random();
    p.originalPrompt = "Add rate limiting";
    p.intent = "Add rate limiting";
    p.taskType = TaskType::feature;
    p.provider = "local";
    p.createdAt = 1700000000.5;
    p.updatedAt = 1700000000.5;
    return p;
}

PromptPlan fullPlan() {
    PromptPlan p = minimalPlan();
    p.revisionOf = UUID::random();
    p.workspaceID = UUID::random();
    p.optimizedPrompt = "## Objective\nAdd rate limiting";
    p.chainedPrompts = {"Step 1 of 2 toward: x"};
    p.mode = PromptMode::custom;
    p.selectedTechniques = {PromptTechnique::verification, PromptTechnique::zeroShot};
    p.codeReferences = {{"src/a.ts", "login", "entry", CodeReference::Source::model},
                        {"src/b.ts", std::nullopt, "helper", CodeReference::Source::graph}};
    p.tasks = {{"t1", "Find", "", {}}, {"t2", "Change", "detail", {"t1"}}};
    p.constraints = {"Keep the API"};
    p.plannedComponents = {{"c1", "Limiter", ComponentType::service, {"api"}}};
    p.iterationLimit = 3;
    p.guidance = PlaybookGuidance{"Motion", "smooth", {"a"}, {"b"}, {}, {"c"}};
    p.terminology = std::vector<std::string>{};
    p.validation = {{"5"}, false, true};
    PipelineTrace trace{"complex"};
    trace.add("model", "retry", "unusable");
    trace.modelCalls = 2;
    trace.fallbackReason = "why";
    p.trace = trace;
    p.notices = {"Built locally (no model configured)."};
    p.cacheKey = std::string(64, 'a');
    return p;
}

}  // namespace

TEST(PromptPlanJsonTests, RoundTripsWithAndWithoutOptionals) {
    for (const PromptPlan& plan : {minimalPlan(), fullPlan()}) {
        EXPECT_EQ(decodePlan(encodePlan(plan)), plan);
    }
    Json minimal = toJson(minimalPlan());
    for (const char* key : {"revisionOf", "workspaceID", "guidance", "terminology", "trace"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(minimal.contains(key));
    }
    // An empty terminology is a value of its own, distinct from absent.
    EXPECT_TRUE(toJson(fullPlan()).contains("terminology"));
}

TEST(PromptPlanJsonTests, UuidsAreWrittenUpperCaseAndReadInEitherCase) {
    PromptPlan plan = minimalPlan();
    Json j = toJson(plan);
    std::string id = j["id"];
    EXPECT_EQ(id, plan.id.string());
    std::string lowered;
    for (char c : id) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    j["id"] = lowered;
    EXPECT_EQ(promptPlanFromJson(j).id, plan.id);
}

TEST(PromptPlanJsonTests, StrictReadingRejectsWholePlan) {
    struct Case {
        const char* name;
        void (*mutate)(Json&);
        bool readable;
    };
    const Case cases[] = {
        {"null terminology reads as absent", [](Json& j) { j["terminology"] = nullptr; }, true},
        {"unknown key ignored", [](Json& j) { j["somethingNew"] = 1; }, true},
        {"missing notices", [](Json& j) { j.erase("notices"); }, false},
        {"technique in other letter case", [](Json& j) { j["selectedTechniques"] = {"verification-driven"}; }, false},
        {"mode in lower case", [](Json& j) { j["mode"] = "custom"; }, false},
        {"iteration limit as float", [](Json& j) { j["iterationLimit"] = 3.0; }, false},
        {"bool given as number", [](Json& j) { j["validation"]["repaired"] = 1; }, false},
        {"string list with a number", [](Json& j) { j["constraints"] = {"a", 2}; }, false},
        {"task without detail", [](Json& j) { j["tasks"] = {{{"id", "t1"}, {"title", "x"}, {"dependsOn", Json::array()}}}; }, false},
        {"unknown reference source", [](Json& j) { j["codeReferences"] = {{{"path", "a"}, {"reason", "r"}, {"source", "Graph"}}}; }, false},
        {"unknown component type", [](Json& j) { j["plannedComponents"] = {{{"id", "c"}, {"name", "n"}, {"type", "Api"}, {"connectsTo", Json::array()}}}; }, false},
        {"malformed id", [](Json& j) { j["id"] = "123"; }, false},
        {"trace without counters", [](Json& j) { j["trace"] = {{"tier", "simple"}, {"events", Json::array()}}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = toJson(minimalPlan());
        c.mutate(j);
        if (c.readable) {
            EXPECT_NO_THROW(promptPlanFromJson(j));
        } else {
            EXPECT_THROW(promptPlanFromJson(j), DecodingError);
        }
    }
    EXPECT_FALSE(promptPlanFromJson([] { Json j = toJson(minimalPlan()); j["terminology"] = nullptr; return j; }())
                     .terminology.has_value());
    EXPECT_THROW(decodePlan("{not json"), DecodingError);
    EXPECT_THROW(decodePlan("[]"), DecodingError);
}

TEST(PromptPlanJsonTests, ADecodeErrorQuotedInAPlanIsStoredAsItIs) {
    // The parser stops on the first byte of "€" and quotes it alone; a plan's fallback reason
    // carries such messages, and a stored plan must read back equal to the one shown.
    for (const char* json : {"{\"intent\": \xE2\x82\xAC}", "{\"intent\": tru\xC3\xA9}", "[1, 2\xF0\x9F\x98\x80]"}) {
        SCOPED_TRACE(json);
        try {
            decodePlan(json);
            FAIL() << "malformed JSON decoded";
        } catch (const DecodingError& error) {
            EXPECT_TRUE(text::isValidUtf8(error.what())) << error.what();
            PromptPlan plan = minimalPlan();
            plan.trace = PipelineTrace{};
            plan.trace->fallbackReason = std::string("unusable output after retry: ") + error.what();
            EXPECT_EQ(decodePlan(encodePlan(plan)), plan);
        }
    }
}

TEST(PromptPlanJsonTests, FractionalDatesSurviveAndDatesTakePartInEquality) {
    PromptPlan plan = minimalPlan();
    plan.createdAt = 1700000001.5;
    EXPECT_EQ(decodePlan(encodePlan(plan)).createdAt, 1700000001.5);
    PromptPlan later = plan;
    later.updatedAt += 1;
    EXPECT_NE(plan, later);
}

TEST(IntentValidationTests, PassedFollowsMissingTermsAndModelReport) {
    struct Case { std::vector<std::string> missing; std::optional<bool> report; bool repaired; bool passed; };
    const Case cases[] = {
        {{}, std::nullopt, false, true},  {{}, false, false, false}, {{"5"}, true, false, false},
        {{}, true, true, true},           {{"5"}, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((IntentValidation{c.missing, c.report, c.repaired}.passed()), c.passed);
    }
}

TEST(PipelineTraceTests, AddAppendsEqualEventsInOrder) {
    PipelineTrace trace{"complex"};
    trace.add("model", "ok", "x");
    trace.add("model", "ok", "x");
    ASSERT_EQ(trace.events.size(), 2u);
    EXPECT_EQ(trace.events[0], trace.events[1]);
    EXPECT_EQ(trace.modelCalls + trace.retries + trace.jsonRecoveryEdits + trace.corrections, 0);
}
