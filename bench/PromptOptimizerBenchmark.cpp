// What a whole optimization costs apart from generation: the local path (no model) for a short and
// a long request and for requests from 100 bytes to the 100 KB of a pasted log, and the model
// path with an instant scripted model, whose answer still passes validation, correction, the
// invention guard, conversion, completion, repair and composition.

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

// A request of the given size: the ask, then pasted notes and log lines that repeat rules, paths,
// identifiers and numbers with small changes, as real pastes do, cut to the size.
std::string requestOfSize(std::size_t size) {
    std::string text = "Fix the upload retry in src/upload/Uploader.ts and keep the progress bar unchanged.\n";
    for (int i = 0; text.size() < size; ++i) {
        const std::string n = std::to_string(i);
        text += "- Don't change the API of UploadQueue" + n + ", and keep the retry count at most " +
                std::to_string(i % 5 + 1) + " for the chunk uploads.\n"
                "2024-05-0" + std::to_string(i % 9 + 1) + " 12:0" + std::to_string(i % 10) +
                " WARN upload_worker: chunk " + n + " failed with 503 after 250ms; retrying.\n"
                "Rename the chunk buffer " + n + " and test the empty file and a single chunk.\n";
    }
    text.resize(size);
    return text;
}

void BM_OptimizeLocallyBySize(benchmark::State& state) {
    const std::string request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    runLocal(state, request);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
}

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
BENCHMARK(BM_OptimizeLocallyBySize)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10 * 1000)
    ->Arg(30 * 1000)
    ->Arg(100 * 1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeWithScriptedModel)->Unit(benchmark::kMicrosecond);
