// The cost of keeping a model plan honest after each model attempt: correction against a long
// request, then the invention guard on the corrected plan. The plan has the 25 tasks a model
// plan may hold; most contradict the request and are dropped, and the dropped tasks form a
// chain of diamonds (each depends on the next two), the shape that makes a walk following
// every path double at each step.

#include "PromptEngineering/InventionGuard.hpp"
#include "PromptEngineering/PlanCorrection.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace lumeno;

namespace {

constexpr int kTasks = 25;

std::string longRequest() {
    const std::string paragraph =
        "Speed up the checkout page in src/checkout/CheckoutPage.tsx and keep CheckoutForm unchanged. "
        "Never add analytics or tracking. At most 3 retries on timeout. "
        "Test the empty list, a single item and pagination. An empty list shows a placeholder. "
        "The totals come from the PriceService and must stay exact without breaking anything.\n";
    std::string text;
    while (text.size() < 4 * 1024) text += paragraph;
    return text;
}

RetrievedContext context() {
    RetrievedContext c;
    c.workspaceName = "shop";
    c.languages = {"TypeScript"};
    c.frameworks = {"React"};
    c.notes = {"Checkout: totals are computed on the server"};
    for (int i = 0; i < 6; ++i) {
        RetrievedContext::Component component;
        component.id = "c" + std::to_string(i);
        component.name = "Checkout" + std::to_string(i);
        component.path = "src/checkout" + std::to_string(i);
        for (int f = 0; f < 8; ++f) component.files.push_back(component.path + "/File" + std::to_string(f) + ".tsx");
        for (int s = 0; s < 10; ++s)
            component.symbols.push_back("function render" + std::to_string(s) + " (" + component.path + "/File0.tsx:" +
                                        std::to_string(s * 10) + ")");
        c.components.push_back(std::move(component));
    }
    return c;
}

// Task 0 survives and depends on the first dropped task; tasks 1…23 are dropped, each depending
// on the next two; task 24 survives at the bottom of the chain.
ModelPlan plan() {
    ModelPlan p;
    p.intent = "Speed up checkout";
    p.taskType = "performance";
    p.role = "Senior TypeScript engineer";
    p.objective = "Speed up the checkout page, and add analytics events to measure it";
    const std::string lines[] = {
        "Keep CheckoutForm unchanged",
        "Retry up to 5 times on timeout, and log each attempt",
        "Use Redis to cache the totals in CartCache.ts",
        "Retry only for large carts",
        "Show a placeholder for the empty list, and display a retry button",
        "The page loads in under 200ms",
        "Totals stay exact; no regressions",
        "Reported behavior: never add analytics",
    };
    for (const auto& line : lines) {
        p.confirmedRequirements.push_back(line);
        p.constraints.push_back(line);
        p.suggestedDecisions.push_back(line);
        p.successCriteria.push_back(line);
        p.verificationSteps.push_back(line);
    }
    auto id = [](int i) { return "t" + std::to_string(i); };
    p.tasks.push_back({id(0), "Profile the checkout page", "Measure src/checkout/CheckoutPage.tsx", {id(1)}});
    for (int i = 1; i < kTasks - 1; ++i) {
        std::vector<std::string> next{id(std::min(i + 1, kTasks - 1))};
        if (i + 2 < kTasks) next.push_back(id(i + 2));
        p.tasks.push_back({id(i), "Add analytics events for step " + std::to_string(i), "Add tracking to the step", next});
    }
    p.tasks.push_back({id(kTasks - 1), "Memoise the totals", "Cache PriceService results per cart", {}});
    return p;
}

void BM_CorrectPlan(benchmark::State& state) {
    const RequestAnalysis analysis(longRequest());
    const RetrievedContext ctx = context();
    const ModelPlan model = plan();
    for (auto _ : state) benchmark::DoNotOptimize(SemanticValidator::correctWithReport(model, analysis, ctx));
    const auto report = SemanticValidator::correctWithReport(model, analysis, ctx);
    state.counters["tasksKept"] = static_cast<double>(report.plan.tasks.size());
    state.counters["corrections"] = static_cast<double>(report.corrections.size());
}
BENCHMARK(BM_CorrectPlan)->Unit(benchmark::kMillisecond);

void BM_GuardPlan(benchmark::State& state) {
    const RequestAnalysis analysis(longRequest());
    const RetrievedContext ctx = context();
    const ModelPlan model = plan();
    for (auto _ : state) benchmark::DoNotOptimize(InventionGuard::apply(model, analysis, ctx));
    const auto result = InventionGuard::apply(model, analysis, ctx);
    state.counters["demoted"] = static_cast<double>(result.demoted.size());
    state.counters["unverified"] = static_cast<double>(result.unverified.size());
}
BENCHMARK(BM_GuardPlan)->Unit(benchmark::kMillisecond);

// What the pipeline pays per model attempt: correction, then the guard on the corrected plan.
void BM_CorrectThenGuard(benchmark::State& state) {
    const RequestAnalysis analysis(longRequest());
    const RetrievedContext ctx = context();
    const ModelPlan model = plan();
    for (auto _ : state) {
        auto corrected = SemanticValidator::correctWithReport(model, analysis, ctx);
        benchmark::DoNotOptimize(InventionGuard::apply(corrected.plan, analysis, ctx));
    }
}
BENCHMARK(BM_CorrectThenGuard)->Unit(benchmark::kMillisecond);

}  // namespace
