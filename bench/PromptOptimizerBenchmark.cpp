// What a whole optimization costs apart from generation: the local path (no model) for a short and
// a long request, and the model path with an instant scripted model, whose answer still passes
// validation, correction, the invention guard, conversion, completion, repair and composition.

#include "PromptEngineering/PromptOptimizer.hpp"

#include "../Tests/Support/LoginPlanSample.hpp"
#include "../Tests/Support/ScriptedProvider.hpp"

#include <benchmark/benchmark.h>

using namespace lumeno;
using lumeno::testing::ScriptedProvider;
using lumeno::testing::loginPlan;
using lumeno::testing::loginRequest;

namespace {

const char* const shortRequest = "Rename the Save button to Submit.";

std::string longRequest() {
    std::string text = std::string(loginRequest) + " ";
    for (int i = 0; i < 12; ++i)
        text += "The audit log must record lockout number " + std::to_string(i) +
                " with the user's id, and the admin screen should list it without slowing the dashboard. ";
    return text;
}

void runLocal(benchmark::State& state, const std::string& text) {
    const PromptOptimizer optimizer;
    PromptOptimizer::Input input;
    input.text = text;
    for (auto _ : state) benchmark::DoNotOptimize(optimizer.optimize(input));
}

void BM_OptimizeLocallyShortRequest(benchmark::State& state) { runLocal(state, shortRequest); }
void BM_OptimizeLocallyLongRequest(benchmark::State& state) { runLocal(state, longRequest()); }

void BM_OptimizeWithScriptedModel(benchmark::State& state) {
    const ModelPlan answer = loginPlan();
    PromptOptimizer::Input input;
    input.text = longRequest();
    for (auto _ : state) {
        state.PauseTiming();
        const PromptOptimizer optimizer(std::make_shared<ScriptedProvider>(
            std::vector<ScriptedProvider::Step>{ScriptedProvider::returns(answer)}));
        state.ResumeTiming();
        benchmark::DoNotOptimize(optimizer.optimize(input));
    }
}

}  // namespace

BENCHMARK(BM_OptimizeLocallyShortRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OptimizeLocallyLongRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OptimizeWithScriptedModel)->Unit(benchmark::kMicrosecond);
