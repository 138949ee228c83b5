#include "PromptEngineering/InventionGuard.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace lumeno;
using Strings = std::vector<std::string>;

namespace {

RequestAnalysis analysisOf(const std::string& text, Strings confirmed = {}) {
    RequestAnalysis analysis;
    analysis.text = text;
    analysis.intent = "Speed up the checkout page";
    analysis.confirmedRequirements = std::move(confirmed);
    return analysis;
}

ModelPlan planWithObjective(const std::string& objective) {
    ModelPlan plan;
    plan.intent = "Speed up checkout";
    plan.objective = objective;
    return plan;
}

ModelPlan::Task task(std::string id, std::string title, std::string detail = "", Strings dependsOn = {}) {
    return {std::move(id), std::move(title), std::move(detail), std::move(dependsOn)};
}

const char* kRequest = "Speed up the checkout page in src/api/checkout.ts; keep CheckoutForm working, retry 5 times";

}  // namespace

TEST(InventionGuardSources, RequestThenWorkspaceInFixedOrder) {
    RetrievedContext context;
    context.workspaceName = "shop";
    context.languages = {"TypeScript"};
    context.frameworks = {"React"};
    context.notes = {"Style: tabs"};
    context.components = {{"c1", "Checkout", "frontend", "src/checkout", {"a.ts", "b.ts"}, {"function pay (a.ts:3)"},
                           {"POST /pay"}, {"calls Api"}}};
    EXPECT_EQ(InventionGuard::sources(analysisOf("Fix it", {"Use 2 retries"}), context),
              (Strings{"Fix it\nUse 2 retries", "shop", "TypeScript", "React", "Style: tabs", "Checkout", "src/checkout",
                       "a.ts", "b.ts", "function pay (a.ts:3)", "POST /pay"}));
}

TEST(InventionGuardSpecifics, SupportAndTheNumbersTheTextExplains) {
    const std::string support = "Fix the CacheManager in src/api/users/index.ts; limit to 3 requests";
    struct Case { const char* text; std::set<std::int64_t> allowed; Strings unsupported; };
    const Case cases[] = {
        {"Touch `src/api` only", {}, {}},                             // a slash term is found inside a longer path
        {"Touch `/src/api` only", {}, {"/src/api"}},
        {"Clear the `Cache` first", {}, {"Cache"}},                   // a whole word, not part of CacheManager
        {"Use UserService.ts and UserService", {}, {"UserService.ts"}},  // only the longer candidate is judged
        {"Retry after 2 seconds", {}, {}},
        {"2. Retry the request", {}, {}},
        {"Allow 2 retries", {}, {"2"}},
        {"Allow 2 retries", {2}, {}},
        {"Use e.g. a queue, i.e. one worker", {}, {}},
        {"Keep latency under 200ms", {}, {"200ms"}},
        {"Limit to 3 requests", {}, {}},
        // Too large for an integer: never wraps round onto an allowed number.
        {"Allow 9223372036854775808 retries", {std::numeric_limits<std::int64_t>::min()}, {"9223372036854775808"}},
        {"Allow 99999999999999999999999999 retries after 99999999999999999999999999 s", {}, {"99999999999999999999999999"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InventionGuard::unsupportedSpecifics(c.text, support, c.allowed), c.unsupported);
    }
}

TEST(InventionGuardApply, GroundedPlanPassesUnchanged) {
    ModelPlan plan = planWithObjective("Speed up the checkout page in src/api/checkout.ts");
    plan.role = "Senior engineer";
    plan.constraints = {"Keep CheckoutForm working"};
    plan.successCriteria = {"Checkout retries at most 5 times"};
    plan.tasks = {task("t1", "Profile src/api/checkout.ts")};
    plan.exampleReport = "CheckoutForm renders";
    const auto result = InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{});
    EXPECT_EQ(result.plan, plan);
    EXPECT_FALSE(result.hasViolations());
    EXPECT_TRUE(result.notices().empty());
}

TEST(InventionGuardApply, InventedFileInObjectiveIsReplacedByIntentAndReported) {
    ModelPlan plan = planWithObjective("Refactor PaymentService.ts to speed up checkout");
    const auto result = InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{});
    EXPECT_EQ(result.plan.objective, "Speed up the checkout page");
    EXPECT_EQ(result.demoted, Strings{"Refactor PaymentService.ts to speed up checkout"});
    EXPECT_EQ(result.unverified, Strings{"PaymentService.ts"});
    EXPECT_EQ(result.plan.suggestedDecisions, Strings{"Refactor PaymentService.ts to speed up checkout"});
    EXPECT_EQ(result.notices(),
              (Strings{"Removed unsupported specifics from generated instructions and moved them to optional "
                       "suggestions: Refactor PaymentService.ts to speed up checkout",
                       "Unsupported specifics were removed: PaymentService.ts."}));

    // The workspace supports what the request does not.
    RetrievedContext context;
    context.components = {{"c", "Payments", "service", "src/payments", {"src/payments/PaymentService.ts"}, {}, {}, {}}};
    EXPECT_FALSE(InventionGuard::apply(plan, analysisOf(kRequest), context).hasViolations());
}

TEST(InventionGuardApply, EachSectionKeepsOrDemotesByItsOwnMeasure) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    plan.role = "Engineer who knows StripeClient";
    plan.exampleReport = "Fixed in CartStore";
    plan.confirmedRequirements = {"Keep CheckoutForm working", "Log to metrics_sink"};
    plan.constraints = {"At most 3 retries", "Retry after 2 seconds"};
    plan.missingInformation = {"Which 4xx codes matter?"};
    plan.suggestedDecisions = {"Consider LruCache with 64mb"};
    plan.codeReferences = {{"src/api", std::string("handleCheckout"), "entry"}, {"src/api", std::nullopt, "see ApiClient"}};
    plan.successCriteria = {"Page loads in under 200ms", "CacheManager hit rate rises"};
    plan.verificationSteps = {"Run 10 times", "Check the OrderQueue"};

    const auto result = InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{});
    const ModelPlan& guarded = result.plan;
    EXPECT_EQ(guarded.role, "");
    EXPECT_EQ(guarded.exampleReport, std::nullopt);
    EXPECT_EQ(guarded.confirmedRequirements, Strings{"Keep CheckoutForm working"});
    EXPECT_EQ(guarded.constraints, Strings{"Retry after 2 seconds"});
    EXPECT_EQ(guarded.missingInformation, Strings{});
    ASSERT_EQ(guarded.codeReferences.size(), 0u);
    EXPECT_EQ(guarded.successCriteria, Strings{"Page loads in under 200ms"});
    EXPECT_EQ(guarded.verificationSteps, Strings{"Run 10 times"});
    EXPECT_EQ(result.demoted, (Strings{"Log to metrics_sink", "At most 3 retries", "Which 4xx codes matter?",
                                       "CacheManager hit rate rises", "Check the OrderQueue"}));
    // Suggestions stay, reporting only their names; then the demoted lines follow them.
    EXPECT_EQ(guarded.suggestedDecisions[0], "Consider LruCache with 64mb");
    EXPECT_EQ(guarded.suggestedDecisions.size(), 6u);
    EXPECT_EQ(result.unverified, (Strings{"StripeClient", "CartStore", "metrics_sink", "3", "4xx", "LruCache",
                                          "handleCheckout", "ApiClient", "CacheManager", "OrderQueue"}));
    EXPECT_EQ(result.notices()[1],
              "Unsupported specifics were removed: StripeClient, CartStore, metrics_sink, 3, 4xx.");
    EXPECT_EQ(InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{}, {3}).plan.constraints,
              (Strings{"At most 3 retries", "Retry after 2 seconds"}));
}

TEST(InventionGuardApply, TasksOnAnInventedFactTakeTheirDependantsWithThem) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    plan.tasks = {task("t3", "Ship it", "", {"t2"}),  // before the task it depends on: a second pass catches it
                  task("t1", "Wrap CheckoutForm in MemoCache", "Cache for 30s"),
                  task("t2", "Measure again", "", {"t1"}), task("t4", "Profile CheckoutForm"),
                  task("t5", "Retry 12 times")};  // numbers are tolerated in tasks
    plan.suggestedDecisions = {"measure AGAIN"};
    const auto result = InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{});
    ASSERT_EQ(result.plan.tasks.size(), 2u);
    EXPECT_EQ(result.plan.tasks[0].id, "t4");
    EXPECT_EQ(result.plan.tasks[1].id, "t5");
    EXPECT_EQ(result.demoted, (Strings{"Wrap CheckoutForm in MemoCache — Cache for 30s", "Measure again", "Ship it"}));
    EXPECT_EQ(result.unverified, Strings{"MemoCache"});
    // A line already among the suggestions in other letter case is not added again.
    EXPECT_EQ(result.plan.suggestedDecisions,
              (Strings{"measure AGAIN", "Wrap CheckoutForm in MemoCache — Cache for 30s", "Ship it"}));
}

TEST(InventionGuardApply, ASpecificLeftOnlyInASuggestionIsNotReportedAsRemoved) {
    ModelPlan plan = planWithObjective("Speed up checkout");
    plan.suggestedDecisions = {"Consider LruCache", "Or a MemoCache"};
    const auto onlySuggested = InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{});
    EXPECT_EQ(onlySuggested.unverified, (Strings{"LruCache", "MemoCache"}));
    EXPECT_EQ(onlySuggested.suggestedOnly, (Strings{"LruCache", "MemoCache"}));
    EXPECT_EQ(onlySuggested.notices(),
              Strings{"Unsupported specifics remain only in the optional suggestions: LruCache, MemoCache."});

    // A specific also taken out of a binding line was removed there, whatever letter case it had.
    plan.constraints = {"Wrap it in memoCache", "Log to metrics_sink"};
    const auto both = InventionGuard::apply(plan, analysisOf(kRequest), RetrievedContext{});
    EXPECT_EQ(both.unverified, (Strings{"memoCache", "metrics_sink", "LruCache"}));
    EXPECT_EQ(both.suggestedOnly, Strings{"LruCache"});
    EXPECT_EQ(both.notices(),
              (Strings{"Removed unsupported specifics from generated instructions and moved them to optional "
                       "suggestions: Wrap it in memoCache; Log to metrics_sink",
                       "Unsupported specifics were removed: memoCache, metrics_sink.",
                       "Unsupported specifics remain only in the optional suggestions: LruCache."}));
}

TEST(InventionGuardResult, NoticesNameTheFirstTwoLinesAndFiveSpecifics) {
    InventionGuard::Result result{ModelPlan{}, {"a", "b", "c"}, {"A1", "B2", "C3", "D4", "E5", "F6"}};
    EXPECT_EQ(result.notices(),
              (Strings{"Removed unsupported specifics from generated instructions and moved them to optional "
                       "suggestions: a; b",
                       "Unsupported specifics were removed: A1, B2, C3, D4, E5."}));
    InventionGuard::Result onlyUnverified{ModelPlan{}, {}, {"x"}};
    EXPECT_EQ(onlyUnverified.notices(), Strings{"Unsupported specifics were removed: x."});
    EXPECT_TRUE(onlyUnverified.hasViolations());
}
