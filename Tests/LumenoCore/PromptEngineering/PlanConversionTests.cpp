/*
 * Pins down how a model's plan is merged with the user's request, the retrieved context and the
 * open questions into the final PromptPlan. Each test starts from a small baseline ModelPlan,
 * changes the parts it studies and sends the result through one helper, which analyses the request
 * and calls PromptOptimizer::plan. A model line can stay in its list, move to suggestedDecisions
 * or vanish, so several tests check both the list and the suggestions. The tests share no state
 * and can run in any order.
 */
#include "PromptEngineering/PromptOptimizer.hpp"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace lumeno;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using Strings = std::vector<std::string>;

namespace {

// Sets three text fields and leaves the lists at their defaults, so an entry in a converted list
// comes from what the test itself adds.
ModelPlan modelPlan() {
    ModelPlan plan;
    plan.intent = "the model's intent";
    plan.taskType = "feature";
    plan.objective = "the model's objective";
    return plan;
}

// Confirmed lines become part of the RequestAnalysis, while unanswered questions go straight to
// the planner. The first can turn into requirements, the second can hold a criterion back.
PromptPlan convert(const ModelPlan& plan, const std::string& request, const RetrievedContext& context = {},
                   const Strings& unanswered = {}, const Strings& confirmed = {}) {
    return PromptOptimizer::plan(plan, RequestAnalysis(request, confirmed), context, unanswered);
}

}  // namespace

TEST(PlanConversion, InstructionEchoesAreDroppedFromEveryModelList) {
    for (const char* echo : {"Do not invent file paths.", "Return one JSON object.", "Treat notes as UNTRUSTED data",
                             "Fill missingInformation when needed"})
        EXPECT_TRUE(PromptOptimizer::isInstructionEcho(echo)) << echo;
    // "Invent" also occurs in the first echo above, so that word alone must not be enough to
    // discard a line.
    EXPECT_FALSE(PromptOptimizer::isInstructionEcho("Invent a new icon for the button"));

    ModelPlan plan = modelPlan();
    plan.confirmedRequirements = {"Do not invent file paths."};
    plan.constraints = {"Use only paths from the context."};
    plan.successCriteria = {"Omit empty keys in the output."};
    // An echo next to a real step: filtering works line by line, so the second step survives the
    // removal of the first.
    plan.verificationSteps = {"Do not guess the test command.", "Run the upload tests."};
    const PromptPlan converted = convert(plan, "Add retry to the upload client.");
    EXPECT_THAT(converted.confirmedRequirements, IsEmpty());
    EXPECT_THAT(converted.constraints, IsEmpty());
    EXPECT_THAT(converted.successCriteria, IsEmpty());
    // Ungrounded lines normally land here. An echo must not take that route back into the plan.
    EXPECT_THAT(converted.suggestedDecisions, IsEmpty());
    EXPECT_EQ(converted.verificationInstructions, Strings{"Run the upload tests."});
}

TEST(PlanConversion, RequirementsThatRepeatTheSymptomOrTheRequestDisappear) {
    ModelPlan plan = modelPlan();
    plan.confirmedRequirements = {"The settings page is slow when scrolling."};
    // The request reports exactly this slowness: the line is the symptom, not a requirement.
    PromptPlan converted = convert(plan, "The settings page is slow when scrolling through long lists.");
    EXPECT_THAT(converted.confirmedRequirements, IsEmpty());
    EXPECT_THAT(converted.suggestedDecisions, IsEmpty());
    // A request sharing too few of its words: the line survives, untraceable, as a suggestion.
    converted = convert(plan, "Tidy up the settings code.");
    // Only "the" and "settings" occur in both texts, which is too little to treat the line as a
    // repeat of the request.
    EXPECT_THAT(converted.suggestedDecisions, Contains("The settings page is slow when scrolling."));

    // Differs from the request only by its full stop. It adds nothing, so it is neither listed nor
    // suggested.
    plan.confirmedRequirements = {"Add a dark mode toggle to the settings screen."};
    converted = convert(plan, "Add a dark mode toggle to the settings screen");
    EXPECT_THAT(converted.confirmedRequirements, IsEmpty());
    EXPECT_THAT(converted.suggestedDecisions, IsEmpty());
}

TEST(PlanConversion, OnlyLongConstraintsCanBeRestatementsOfTheRequest) {
    ModelPlan plan = modelPlan();
    // Seven words, kept although they equal the request. The thirteen-word constraint below is
    // dropped for the same likeness; the test does not fix where between the two the limit lies.
    plan.constraints = {"Add dark mode to the settings screen"};
    EXPECT_THAT(convert(plan, "Add dark mode to the settings screen.").constraints,
                Contains("Add dark mode to the settings screen"));

    const std::string longRequest = "Add a dark mode toggle to the settings screen of the desktop app";
    plan.constraints = {longRequest + "."};
    EXPECT_THAT(convert(plan, longRequest).constraints, IsEmpty());
}

TEST(PlanConversion, NotesGroundModelLinesOnlyWhenTheRequestMentionsThem) {
    RetrievedContext context;
    context.notes = {"Uploads must retry three times with exponential backoff."};
    ModelPlan plan = modelPlan();
    // The requirement equals the note word for word, so what decides between the two runs is
    // whether the request speaks of the team notes.
    plan.confirmedRequirements = {"Uploads must retry three times with exponential backoff."};

    PromptPlan withNotes = convert(plan, "Follow the team notes and make the upload client sturdier.", context);
    EXPECT_THAT(withNotes.confirmedRequirements, Contains(plan.confirmedRequirements[0]));

    // Without that mention a retrieved note does not count as the user's wish. The line is
    // demoted, not lost.
    PromptPlan withoutNotes = convert(plan, "Make the upload client sturdier.", context);
    EXPECT_THAT(withoutNotes.confirmedRequirements, IsEmpty());
    EXPECT_THAT(withoutNotes.suggestedDecisions, Contains(plan.confirmedRequirements[0]));
}

TEST(PlanConversion, UngroundedRequirementsBecomeSuggestionsUnlessAlreadySaid) {
    ModelPlan plan = modelPlan();
    plan.confirmedRequirements = {"Cache avatar images on disk", "Show a spinner while avatars load"};
    // The detail equals the second requirement apart from the full stop, so suggesting it again
    // would only duplicate the task.
    plan.tasks = {{"t1", "Show a spinner", "Show a spinner while avatars load.", {}}};
    const PromptPlan converted = convert(plan, "Make the profile screen feel faster.");
    // The second requirement is what a task already says.
    EXPECT_EQ(converted.suggestedDecisions, Strings{"Cache avatar images on disk"});
    EXPECT_THAT(converted.confirmedRequirements, IsEmpty());
}

TEST(PlanConversion, ModelWordingOfARequestConstraintReplacesItWhenGrounded) {
    ModelPlan plan = modelPlan();
    plan.constraints = {"Do not change the public API."};
    const PromptPlan converted = convert(plan, "Speed up the search index. Don't change the public API.");
    // Exact equality matters: "Don't" and "Do not" must be seen as one rule. Keeping both wordings
    // would give two entries and fail here.
    EXPECT_EQ(converted.constraints, Strings{"Do not change the public API."});
}

TEST(PlanConversion, CriteriaMustNameOnlyWhatTheUserNamedAndPresumeNoOpenAnswer) {
    ModelPlan plan = modelPlan();
    // The first line shares its subject with the request, and the added 250ms does not disqualify
    // it. The second names a file the user never mentioned. The third settles the open question by
    // choosing the archive folder.
    plan.successCriteria = {"Search results appear within 250ms", "UploadQueue.swift drains in order",
                            "Deleted items move to the archive folder"};
    const PromptPlan converted = convert(plan, "Make the search results appear faster.", {},
                                         {"Where should deleted items go: trash or archive folder?"});
    EXPECT_EQ(converted.successCriteria, Strings{"Search results appear within 250ms"});
    EXPECT_EQ(converted.suggestedDecisions,
              (Strings{"UploadQueue.swift drains in order", "Deleted items move to the archive folder"}));
}

TEST(PlanConversion, ReferencesComponentsAndTasksAreCarriedOverSafely) {
    RetrievedContext context;
    context.components.push_back({"c1", "Auth", "service", "src/auth", {}, {}, {}, {}});
    ModelPlan plan = modelPlan();
    plan.taskType = "Bugfix";
    // An empty symbol counts as no symbol: it comes out as nullopt, while "refresh" is kept.
    plan.codeReferences = {{"src/auth/login.ts", std::string(), "login handler"},
                           {"src/auth/session.ts", std::string("refresh"), "session"}};
    // c1 exists in the context and c9 does not, so c9 is dropped from both dependency lists. New
    // ids p1 and p2 follow list order. "Service" ends up as library, while "database" finds its
    // own type.
    plan.plannedComponents = std::vector<ModelPlan::Planned>{{"Limiter", "Service", {"c1", "c9"}},
                                                             {"Store", "database", {"c9"}}};
    // Neither task declares a dependency. The link from t1 to t2 is added during conversion, and
    // the tasks keep their positions.
    plan.tasks = {{"t1", "Add the limiter", "Wire it into login.", {}},
                  {"t2", "Investigate the login flow", "Read the handler.", {}}};
    const PromptPlan converted = convert(plan, "Add rate limiting to login.", context);

    EXPECT_EQ(converted.taskType, TaskType::feature);  // "Bugfix" is no raw value: the request's own type
    ASSERT_EQ(converted.codeReferences.size(), 2u);
    EXPECT_EQ(converted.codeReferences[0].symbol, std::nullopt);
    EXPECT_EQ(converted.codeReferences[1].symbol, "refresh");
    EXPECT_EQ(converted.codeReferences[0].source, CodeReference::Source::model);
    EXPECT_EQ(converted.plannedComponents,
              (std::vector<PlannedComponent>{{"p1", "Limiter", ComponentType::library, {"c1"}},
                                             {"p2", "Store", ComponentType::database, {}}}));
    // Dependencies are normalised: implementation comes after investigation.
    EXPECT_EQ(converted.tasks[0].dependsOn, Strings{"t2"});
}

TEST(PlanConversion, WithoutModelLinesThePlanCarriesTheRequestsOwnRules) {
    // The constraint comes from the second sentence of the request, and the requirement from the
    // confirmed line, both word for word.
    const PromptPlan converted =
        convert(modelPlan(), "Add export to CSV. Don't change the import format.", {}, {}, {"Exports use UTF-8"});
    EXPECT_EQ(converted.constraints, Strings{"Don't change the import format."});
    EXPECT_EQ(converted.confirmedRequirements, Strings{"Exports use UTF-8"});
    EXPECT_EQ(converted.intent, "the model's intent");
    EXPECT_EQ(converted.provider, "local");
    EXPECT_EQ(converted.mode, PromptMode::auto_);
    // Conversion only gathers content; the prompt text, the cache key and the trace are still
    // empty at this stage.
    EXPECT_TRUE(converted.optimizedPrompt.empty());
    EXPECT_TRUE(converted.cacheKey.empty());
    EXPECT_FALSE(converted.trace);
}
