// Composing ends every optimization, and a model plan may hold up to 25 tasks: the full prompt and
// its chained steps must stay cheap at that size, with context, criteria filtering and notes.

#include "PromptEngineering/PromptComposer.hpp"

#include <benchmark/benchmark.h>

using namespace lumeno;

namespace {

// Builds one fixed plan by hand, so both benchmarks compose the same input and no model or
// analysis adds to the cost.
PromptPlan makePlan() {
    PromptPlan plan;
    plan.originalPrompt = "Add invoice export to the billing page, at most 3 attempts, and summarize the files changed. "
                          "Keep the notes in mind.";
    plan.provider = "mlx-community/Qwen3-4B-4bit";
    // Matches the "at most 3 attempts" in the request text above.
    plan.iterationLimit = 3;
    plan.selectedTechniques = {PromptTechnique::role,          PromptTechnique::contextInjection,
                               PromptTechnique::structured,    PromptTechnique::outputFormat,
                               PromptTechnique::constraints,   PromptTechnique::decomposition,
                               PromptTechnique::promptChaining, PromptTechnique::boundedIteration,
                               PromptTechnique::verification,  PromptTechnique::dependencyPlanning,
                               PromptTechnique::acceptanceCriteria};
    // Five levels of five tasks, each depending on the task above it and a neighbour of that one.
    for (int i = 0; i < 25; ++i) {
        // Ids count from one while the loop counts from zero, so index i holds task i + 1; the
        // dependency arithmetic below relies on that offset.
        PlanTask task{"t" + std::to_string(i + 1), "Build part " + std::to_string(i + 1) + " of the invoice export",
                      "Follow the billing module's existing patterns.", {}};
        // The first five tasks depend on nothing. For i = 5, t6 depends on t1 above it and t2 to
        // the right; for i = 9, the last column has no right neighbour, so t10 takes t5 and t4.
        // Both ids lie in the level above, so the graph has no cycle.
        if (i >= 5) task.dependsOn = {"t" + std::to_string(i - 4), "t" + std::to_string(i - 5 + (i % 5 == 4 ? 0 : 2))};
        plan.tasks.push_back(std::move(task));
    }
    // The number in each line keeps the eight entries distinct.
    for (int i = 0; i < 8; ++i) {
        plan.constraints.push_back("Keep the billing endpoint number " + std::to_string(i) + " unchanged.");
        plan.successCriteria.push_back("Invoice export case " + std::to_string(i) + " produces a valid CSV file.");
        // Files 0 to 5 also appear as components in makeParts; 6 and 7 appear only here.
        plan.codeReferences.push_back({"src/billing/part" + std::to_string(i) + ".ts", std::nullopt,
                                       "billing logic", CodeReference::Source::model});
    }
    plan.confirmedRequirements = {"Exports include every invoice line.", "Amounts use two decimals."};
    plan.verificationInstructions = {"Run npm test.", "Run the type checker."};
    return plan;
}

PromptComposer::Parts makeParts() {
    PromptComposer::Parts parts{"You are a senior engineer.", "Add invoice export to the billing page.", std::nullopt, {}};
    for (int i = 0; i < 6; ++i) {
        // The same path goes into the component's file list and both of its symbol lines.
        std::string path = "src/billing/part" + std::to_string(i) + ".ts";
        parts.context.components.push_back(
            {"c" + std::to_string(i), "Billing", "service", "src/billing", {path},
             {"function exportInvoice" + std::to_string(i) + " (" + path + ":10)", "class BillingView (" + path + ":1)"},
             {}, {}});
    }
    parts.context.frameworks = {"React", "Express"};
    // The first two notes share words with the request, the third does not.
    parts.context.notes = {"Invoices are exported as CSV.", "Billing amounts are stored in cents.", "Use the design tokens."};
    return parts;
}

void BM_ComposeFull25Tasks(benchmark::State& state) {
    // Built before the loop, so only composing is timed, and const, so each iteration starts from
    // equal input.
    const auto plan = makePlan();
    const auto parts = makeParts();
    for (auto _ : state) benchmark::DoNotOptimize(PromptComposer::compose(plan, parts));
}
BENCHMARK(BM_ComposeFull25Tasks);

void BM_ComposeChained25Tasks(benchmark::State& state) {
    const auto plan = makePlan();
    const auto parts = makeParts();
    // DoNotOptimize keeps the compiler from dropping the unused result.
    for (auto _ : state) benchmark::DoNotOptimize(PromptComposer::chain(plan, parts));
}
BENCHMARK(BM_ComposeChained25Tasks);

}  // namespace
