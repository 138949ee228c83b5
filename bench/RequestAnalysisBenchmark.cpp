// The local reading of a request that every optimization starts with: analysis, tier routing,
// technique choice, recipe and playbook lookup, for short everyday requests and a pasted 10 KB one.

#include "PromptEngineering/OptimizationRouter.hpp"
#include "PromptEngineering/Playbook.hpp"
#include "PromptEngineering/QuickRecipes.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptEngineering/TechniqueRegistry.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace lumeno;

namespace {

const std::vector<std::string>& requests() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out{
            "Please rename fooBar to barBaz",
            "make the panel open more smoothly",
            "Add rate limiting to /api/login and /api/signup. If a user fails 5 times, lock the account for 15 "
            "minutes.",
            "The checkout page is slow under load. Keep the public API in `CheckoutService` unchanged, don't add new "
            "dependencies, and make sure the existing tests in tests/checkout_test.py still pass.",
        };
        const std::string paragraph =
            "- Add a retry to the upload in src/upload/Uploader.ts, but don't change the API.\n"
            "- If the request fails with a 5xx, retry at most 3 times with 200ms backoff; otherwise show an error.\n"
            "Test the empty list and pagination with PostgreSQL and Redis, and keep `uploadQueue` consistent.\n";
        std::string pasted;
        while (pasted.size() < 10 * 1024) pasted += paragraph;
        out.push_back(pasted);
        return out;
    }();
    return list;
}

void setLabel(benchmark::State& state) {
    state.SetLabel(std::to_string(requests()[static_cast<std::size_t>(state.range(0))].size()) + " bytes");
}

void BM_Analyse(benchmark::State& state) {
    const std::string& request = requests()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(RequestAnalysis(request));
    setLabel(state);
}
BENCHMARK(BM_Analyse)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Everything the run decides locally once the analysis exists.
void BM_RouteAndSelect(benchmark::State& state) {
    const RequestAnalysis analysis(requests()[static_cast<std::size_t>(state.range(0))]);
    const RetrievedContext context;
    const TechniqueRegistry registry;
    for (auto _ : state) {
        const bool covered = QuickRecipes::recipe(analysis).has_value() || Playbook::match(analysis, context);
        benchmark::DoNotOptimize(OptimizationRouter::tier(analysis, PromptMode::auto_, 0, covered, false, false));
        benchmark::DoNotOptimize(registry.select(PromptMode::auto_, analysis, {}, false));
    }
    setLabel(state);
}
BENCHMARK(BM_RouteAndSelect)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
