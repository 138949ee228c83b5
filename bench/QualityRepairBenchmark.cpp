// The cost of the last local pass over a plan, paid once per optimization: a large 25-task
// plan full of remedies, vague criteria and tangled dependencies, for a request that sets
// most repair signals at once.

#include "PromptEngineering/PromptQuality.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace lumeno;

namespace {

PromptPlan largePlan() {
    const char* const titles[] = {"Inspect the checkout query", "Add an index on orders", "Fix the checkout timeout",
                                  "Verify the checkout",        "Document the change",    "Use a larger connection pool",
                                  "Test concurrent checkouts"};
    PromptPlan plan;
    // Seven titles over 25 tasks means each one comes back three or four times under different
    // ids.
    for (int i = 0; i < 25; ++i) {
        const std::string id = "t" + std::to_string(i);
        // Each task depends on the next one, the one five ahead, itself and an id no task has.
        // Task t24 wraps round to t0 and t4, so the links form cycles and no order satisfies them
        // as given.
        plan.tasks.push_back({id, titles[i % 7], "Measure it within 200 ms and add caching for the order list",
                              {"t" + std::to_string((i + 1) % 25), "t" + std::to_string((i + 5) % 25), id, "gone"}});
    }
    // Vague criteria alternate with concrete ones.
    plan.successCriteria = {"Works correctly", "Checkout completes in 300 ms", "No new bugs or regressions",
                            "Orders are saved once"};
    plan.verificationInstructions = {"Run a load test", "Check the logs"};
    plan.suggestedDecisions = {"Add caching", "Use a connection pool", "Don't change the API",
                               "Investigate the reported behavior: checkout times out"};
    // The first two differ only in letter case.
    plan.confirmedRequirements = {"Keep the API", "keep the api", "Checkout times out under load"};
    return plan;
}

RequestAnalysis request() {
    RequestAnalysis analysis;
    // The text names slowness, bugs, concurrency, a database and intermittent failure, along with
    // a limit on the API.
    analysis.text = "Checkout is slow and buggy: under concurrent load the database queries time out and orders "
                    "intermittently fail. Fix it without breaking anything and keep the API unchanged.";
    analysis.taskType = TaskType::bugfix;
    analysis.complexity = 6;
    // This requirement is not among the plan's own.
    analysis.confirmedRequirements = {"Keep the order history page as it is"};
    return analysis;
}

void BM_Repair25TaskPlan(benchmark::State& state) {
    const PromptPlan plan = largePlan();
    const RequestAnalysis analysis = request();
    for (auto _ : state) {
        // Repair edits the plan in place, so each iteration needs a fresh copy; otherwise later
        // ones would measure an already repaired plan. The copying is part of the measured time.
        PromptPlan copy = plan;
        benchmark::DoNotOptimize(PromptQuality::repair(copy, analysis));
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Repair25TaskPlan)->Unit(benchmark::kMillisecond);

void BM_NormalizeDependencies25Tasks(benchmark::State& state) {
    const PromptPlan plan = largePlan();
    // The plan is const, so the tangled dependencies are still there for each iteration without a
    // copy.
    for (auto _ : state) benchmark::DoNotOptimize(PromptQuality::normalizeDependencies(plan.tasks));
}
BENCHMARK(BM_NormalizeDependencies25Tasks);

}  // namespace
