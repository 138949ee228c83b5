// The on-device model's speed on random-weight models of the released Qwen3 1.7B and 4B
// shapes (Q4_K_M), written once into the build tree (about 1.1 and 2.5 GB; the first run
// takes a while). Run by hand:
//
//   build/bin/LocalModelBenchmark [--benchmark_filter=/0]     (/0: the 1.7B shape only)
//
// Threads are chosen as the program chooses them (the physical cores), or set with
// QUIBO_BENCH_THREADS: on a machine busy with other work, threads that wait for each other at
// every step lose far more than they gain, and fewer threads give the truer figure.
//
// `Runtime` measures what a plan request costs through the runtime the manager uses, with the
// real model prompt of a request: prompt tokens per second and time to first token with a
// cold context, time to first token again with the instructions' prefix reused, generated
// tokens per second and the process's peak memory. `LlamaCpp` measures llama.cpp's own
// figures on the same model and threads, the way llama-bench does (512 prompt tokens in one
// batch; 128 tokens generated one by one, no sampling), so that the runtime's own overhead is
// the difference.

#include "PromptEngineering/LLMProvider.hpp"
#include "Services/Inference/LlamaRuntime.hpp"
#include "TestModel.hpp"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>

using namespace quibo;
using quibo::testing::TestModelOptions;

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double peakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::shared_ptr<LlamaModel> benchmarkModel(bool large) {
    static std::shared_ptr<LlamaModel> loaded;
    static bool loadedLarge = false;
    if (loaded && loadedLarge == large) return loaded;
    loaded.reset();  // one model in memory at a time, so the peak belongs to this one
    const auto file = std::filesystem::path(QUIBO_BINARY_DIR) / "bench-models" /
                      (large ? "qwen3-4b-shape-q4_k_m.gguf" : "qwen3-1.7b-shape-q4_k_m.gguf");
    if (!std::filesystem::exists(file)) {
        TestModelOptions options;
        options.shape = large ? quibo::testing::qwen3_4BShape() : quibo::testing::qwen3_1_7BShape();
        quibo::testing::writeTestModel(file, options);
    }
    loaded = LlamaModel::load(file);
    loadedLarge = large;
    return loaded;
}

int benchmarkThreads(const LlamaModel& model) {
    const char* forced = std::getenv("QUIBO_BENCH_THREADS");
    return forced && std::atoi(forced) > 0 ? std::atoi(forced) : LlamaSession::threadCountFor(model);
}

std::string modelPrompt(const char* requestText) {
    lumeno::OptimizationRequest request;
    request.analysis = lumeno::RequestAnalysis(requestText);
    request.tier = lumeno::OptimizationTier::complex;
    return request.modelPrompt();
}

void Runtime(benchmark::State& state) {
    const auto model = benchmarkModel(state.range(0) == 1);
    const std::string first = modelPrompt("Add rate limiting to /api/login: lock the account for 15 minutes after five failed attempts.");
    const std::string second = modelPrompt("Fix the crash when the settings page opens without a network connection.");
    const int generated = 64;
    const lumeno::CancellationToken cancellation;
    double promptRate = 0, coldFirst = 0, warmFirst = 0, generationRate = 0;
    int promptTokens = 0, reused = 0;
    for (auto _ : state) {
        LlamaSession session(model, benchmarkThreads(*model));
        auto run = [&](const std::string& prompt, LlamaSession::Result& result) {
            const double start = seconds();
            double firstPiece = 0;
            result = session.generate(prompt, generated, cancellation, [&](std::string_view) {
                if (firstPiece == 0) firstPiece = seconds() - start;
                return false;
            });
            return std::pair{firstPiece, seconds() - start};
        };
        LlamaSession::Result cold, warm;
        const auto [coldTTFT, coldTotal] = run(first, cold);
        const auto [warmTTFT, warmTotal] = run(second, warm);
        promptTokens = cold.promptTokens;
        reused = warm.reusedTokens;
        coldFirst = coldTTFT;
        warmFirst = warmTTFT;
        promptRate = cold.promptTokens / coldTTFT;
        generationRate = (cold.generatedTokens - 1) / (coldTotal - coldTTFT);
        (void)warmTotal;
    }
    state.counters["threads"] = benchmarkThreads(*model);
    state.counters["prompt_tokens"] = promptTokens;
    state.counters["reused_tokens"] = reused;
    state.counters["prompt_tok_per_s"] = promptRate;
    state.counters["gen_tok_per_s"] = generationRate;
    state.counters["ttft_cold_s"] = coldFirst;
    state.counters["ttft_warm_s"] = warmFirst;
    state.counters["peak_MB"] = peakMemoryMB();
}

void LlamaCpp(benchmark::State& state) {
    const auto model = benchmarkModel(state.range(0) == 1);
    const int threads = benchmarkThreads(*model);
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 4096;
    params.n_batch = params.n_ubatch = 512;
    params.n_threads = params.n_threads_batch = threads;
    params.no_perf = true;
    double promptRate = 0, generationRate = 0;
    for (auto _ : state) {
        llama_context* context = llama_init_from_model(model->handle(), params);
        std::vector<llama_token> tokens(512);
        for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i] = static_cast<llama_token>(1000 + i);
        double start = seconds();
        llama_decode(context, llama_batch_get_one(tokens.data(), 512));
        llama_synchronize(context);
        promptRate = 512 / (seconds() - start);
        start = seconds();
        for (int i = 0; i < 128; ++i) {
            llama_token token = 2000 + i;
            llama_decode(context, llama_batch_get_one(&token, 1));
        }
        llama_synchronize(context);
        generationRate = 128 / (seconds() - start);
        llama_free(context);
    }
    state.counters["threads"] = threads;
    state.counters["pp512_tok_per_s"] = promptRate;
    state.counters["tg128_tok_per_s"] = generationRate;
    state.counters["peak_MB"] = peakMemoryMB();
}

}  // namespace

// Argument 0: the 1.7B shape, 1: the 4B shape.
BENCHMARK(LlamaCpp)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Runtime)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LlamaCpp)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Runtime)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
