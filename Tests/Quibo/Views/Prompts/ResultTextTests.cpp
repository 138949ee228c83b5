// The result page's texts from the plan alone: which prompt is shown and copied, the chips, the
// step picker, the agent menu's label and the plan's lines and sections.

#include "Views/Prompts/ResultText.hpp"

#include "Services/Inference/LocalModelManager.hpp"

#include <gtest/gtest.h>

using namespace quibo;
using lumeno::CodeReference;
using lumeno::PlanTask;
using lumeno::PlannedComponent;
using lumeno::PromptTechnique;

namespace {

lumeno::PromptPlan chainedPlan() {
    lumeno::PromptPlan plan;
    plan.optimizedPrompt = "the full prompt";
    plan.chainedPrompts = {"step one", "step two", "step three"};
    return plan;
}

std::vector<QString> titles(const std::vector<PlanSection>& sections) {
    std::vector<QString> result;
    for (const auto& section : sections) result.push_back(section.title);
    return result;
}

}  // namespace

TEST(ResultText, TheShownPromptIsTheChosenStepOnlyOnThePromptTab) {
    const lumeno::PromptPlan plan = chainedPlan();
    struct Case {
        ResultTab tab;
        int stage;
        std::string shown;
    };
    const Case cases[] = {
        {ResultTab::prompt, -1, "the full prompt"},  {ResultTab::prompt, 0, "step one"},
        {ResultTab::prompt, 1, "step two"},          {ResultTab::prompt, 2, "step three"},
        {ResultTab::prompt, 3, "the full prompt"},   {ResultTab::prompt, -7, "the full prompt"},
        {ResultTab::plan, 1, "the full prompt"},     {ResultTab::plan, -1, "the full prompt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tab) << " " << c.stage);
        EXPECT_EQ(currentText(plan, c.tab, c.stage), c.shown);
    }
    lumeno::PromptPlan unchained = plan;
    unchained.chainedPrompts.clear();
    EXPECT_EQ(currentText(unchained, ResultTab::prompt, 0), "the full prompt");
}

TEST(ResultText, StepsAreFullThenOneBasedAndAbsentWithoutChainedPrompts) {
    EXPECT_EQ(stepOptions(chainedPlan()), (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_TRUE(stepOptions(lumeno::PromptPlan{}).empty());
    EXPECT_EQ(stepTitle(-1), "Full");
    EXPECT_EQ(stepTitle(0), "Step 1");
    EXPECT_EQ(stepTitle(2), "Step 3");
    EXPECT_EQ(tabTitle(ResultTab::prompt), "Prompt");
    EXPECT_EQ(tabTitle(ResultTab::plan), "Plan");
}

TEST(ResultText, ProviderLabelNamesTheLocalRulesAndTheMainModelAndShowsAnyOtherVerbatim) {
    const std::pair<std::string, QString> cases[] = {
        {"local", "Local rules"},
        {LocalModelManager::mainModelID, "Qwen3 · on-device"},
        {"mlx-community/Qwen3-4B-4bit", "mlx-community/Qwen3-4B-4bit"},
        {"Local", "Local"},
        {"", ""},
    };
    for (const auto& [provider, label] : cases) {
        SCOPED_TRACE(provider);
        EXPECT_EQ(providerLabel(provider), label);
    }
}

TEST(ResultText, IntentChipSaysWhyTheIntentMayNotHaveBeenKept) {
    const QString missing = "These terms from your request were missing, so the original request is quoted: ";
    const QString changed = "The model reported it may have changed your intent.";
    struct Case {
        const char* what;
        lumeno::IntentValidation validation;
        std::optional<IntentChip> chip;
    };
    const Case cases[] = {
        {"passed", {{}, std::nullopt, false}, std::nullopt},
        {"model kept it", {{}, true, false}, std::nullopt},
        {"repaired yet passed", {{}, true, true}, std::nullopt},
        {"two missing, quoted", {{"auth", "tests"}, true, true}, IntentChip{"Original quoted", missing + "auth, tests"}},
        {"one missing", {{"auth"}, std::nullopt, false}, IntentChip{"Check intent", missing + "auth"}},
        {"model reports a change", {{}, false, false}, IntentChip{"Check intent", changed}},
        {"model reports a change, quoted", {{}, false, true}, IntentChip{"Original quoted", changed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(intentChip(c.validation), c.chip);
    }
}

TEST(ResultText, AgentMenuTitleFallsBackToTheLastAgent) {
    EXPECT_EQ(agentMenuTitle("claude-code"), "For Claude Code");
    EXPECT_EQ(agentMenuTitle("zed"), "For Zed");
    EXPECT_EQ(agentMenuTitle("no-such-agent"), "For Other agent");
    EXPECT_EQ(agentMenuTitle(""), "For Other agent");
}

TEST(ResultText, PlanLines) {
    EXPECT_EQ(taskLine(PlanTask{"T4", "Wire the view", "not shown", {"T1", "T3"}}), "T4: Wire the view ← T1, T3");
    EXPECT_EQ(taskLine(PlanTask{"T1", "Read the code", "", {}}), "T1: Read the code");

    EXPECT_EQ(codeReferenceLine(CodeReference{"src/auth.ts", std::nullopt, "handles login", CodeReference::Source::model}),
              "src/auth.ts — handles login [model]");
    EXPECT_EQ(codeReferenceLine(CodeReference{"src/auth.ts", "login", "handles login", CodeReference::Source::graph}),
              "src/auth.ts · login — handles login [graph]");
    EXPECT_EQ(codeReferenceLine(CodeReference{"a.ts", "", "why", CodeReference::Source::graph}), "a.ts ·  — why [graph]");

    EXPECT_EQ(plannedComponentLine(PlannedComponent{"c1", "Rate limiter", lumeno::ComponentType::api, {"c2"}}),
              "Rate limiter (api)");

    EXPECT_EQ(iterationLimitLine(3), "3 attempts");
    EXPECT_EQ(iterationLimitLine(1), "1 attempt");
    EXPECT_EQ(iterationLimitLine(12), "12 attempts");

    EXPECT_EQ(techniquesLine({PromptTechnique::zeroShot, PromptTechnique::role, PromptTechnique::promptChaining}),
              "Zero-shot · Role prompting · Prompt chaining");
    EXPECT_EQ(techniquesLine({}), "");
}

TEST(ResultText, SectionsKeepTheirOrderAndLeaveOutWhatThePlanDoesNotHold) {
    lumeno::PromptPlan onlyIntent;
    EXPECT_EQ(planSections(onlyIntent), (std::vector<PlanSection>{{"Intent", {""}}}));

    lumeno::PromptPlan plan;
    plan.intent = "Add rate limiting";
    plan.confirmedRequirements = {"5 attempts"};
    plan.suggestedDecisions = {"Use Redis"};
    plan.constraints = {"Keep sessions", "Keep sessions"};
    plan.tasks = {{"T1", "Inspect", "", {}}};
    plan.successCriteria = {"It locks"};
    plan.verificationInstructions = {"Run the tests"};
    plan.codeReferences = {{"src/a.ts", std::nullopt, "entry", CodeReference::Source::graph}};
    plan.plannedComponents = {{"c1", "Limiter", lumeno::ComponentType::service, {}}};
    plan.iterationLimit = 3;
    plan.notices = {"Check the plan."};
    plan.selectedTechniques = {PromptTechnique::zeroShot, PromptTechnique::verification};
    // Never shown.
    plan.missingInformation = {"missing"};
    plan.chainedPrompts = {"chained"};

    const auto sections = planSections(plan);
    EXPECT_EQ(titles(sections),
              (std::vector<QString>{"Intent", "Confirmed requirements (from you)",
                                    "Suggested decisions (from the optimizer)", "Constraints", "Tasks",
                                    "Success criteria", "Verification", "Code references",
                                    "Planned components (not in the codebase yet)", "Iteration limit", "Notices",
                                    "Techniques"}));
    EXPECT_EQ(sections[3].lines, (std::vector<QString>{"Keep sessions", "Keep sessions"}));
    EXPECT_EQ(sections[9].lines, (std::vector<QString>{"3 attempts"}));
    EXPECT_EQ(sections[11].lines, (std::vector<QString>{"Zero-shot · Verification-driven"}));

    for (const std::int64_t limit : {0, -2}) {
        plan.iterationLimit = limit;
        EXPECT_EQ(titles(planSections(plan)).size(), 11u) << limit;
    }
}
