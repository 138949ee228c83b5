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
// `LlamaCpp` measures llama.cpp's own figures in this program the way llama-bench does (512
// prompt tokens in one batch; 128 tokens generated one by one, no sampling), and `LlamaBench`
// runs llama-bench itself, built by llama.cpp's own rules (bench/compare-engines.sh builds it
// and compares the two over several rounds). `Runtime` measures, in one run with
// the same model and threads, what a plan request costs through the runtime the manager uses
// beside a bare llama.cpp loop over the same tokens:
// - the bare loop (after one warm-up token, as llama-bench warms up): the real model prompt
//   of a request evaluated in steps of 512 (`llama_prompt_tok_per_s`), then 128 tokens
//   decoded one by one at that depth with no sampling (`llama_gen_tok_per_s`);
// - the runtime on a session prepared as loading prepares it: time to the first token with
//   nothing cached (`ttft_cold_s`) beside prompt tokens ÷ the bare prompt rate
//   (`ttft_expected_s`), generated tokens a second at the same depth (`gen_tok_per_s`, and
//   `gen_ratio` to the bare loop), time to the first token with the instructions' prefix
//   reused (`ttft_warm_s`) and the process's peak memory.
// The two rounds alternate and the best of each is kept, so that a machine busy with other work
// shows through less. `Sampler` measures the draw of one token on this model's own logits
// after the prompt (flat: random weights spread the probability over thousands of tokens) and
// on the same logits with one token raised far above the rest (peaked: one candidate left, as
// a trained model gives most of the time): the runtime's nucleus sampler, llama.cpp's chain
// temp → top-p → dist it replaced (with the copy of the logits llama_sampler_sample makes),
// and greedy selection.

#include "PromptEngineering/LLMProvider.hpp"
#include "Services/Inference/LlamaRuntime.hpp"
#include "Services/Inference/NucleusSampler.hpp"
#include "TestModel.hpp"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

std::filesystem::path benchmarkModelFile(bool large) {
    return std::filesystem::path(QUIBO_BINARY_DIR) / "bench-models" /
           (large ? "qwen3-4b-shape-q4_k_m.gguf" : "qwen3-1.7b-shape-q4_k_m.gguf");
}

std::shared_ptr<LlamaModel> benchmarkModel(bool large) {
    static std::shared_ptr<LlamaModel> loaded;
    static bool loadedLarge = false;
    if (loaded && loadedLarge == large) return loaded;
    loaded.reset();  // one model in memory at a time, so the peak belongs to this one
    const auto file = benchmarkModelFile(large);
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

std::vector<int> requestTokens(const LlamaModel& model) {
    return model.tokenizeChat(model.chatPrompt(modelPrompt(
        "Add rate limiting to /api/login: lock the account for 15 minutes after five failed attempts.")));
}

// The context the runtime makes, made the same way for the bare loop.
llama_context* bareContext(const LlamaModel& model, int threads) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = LlamaSession::minimumContext;
    params.n_batch = params.n_ubatch = LlamaSession::batchSize;
    params.n_seq_max = 1;
    params.n_threads = params.n_threads_batch = threads;
    params.type_k = params.type_v = GGML_TYPE_F16;
    params.no_perf = true;
    llama_context* context = llama_init_from_model(model.handle(), params);
    llama_token warmUp = 0;
    llama_decode(context, llama_batch_get_one(&warmUp, 1));
    llama_synchronize(context);
    llama_memory_clear(llama_get_memory(context), true);
    return context;
}

void decodePrompt(llama_context* context, std::vector<int>& tokens) {
    for (std::size_t position = 0; position < tokens.size(); position += LlamaSession::batchSize) {
        const int count = static_cast<int>(std::min<std::size_t>(LlamaSession::batchSize, tokens.size() - position));
        llama_decode(context, llama_batch_get_one(tokens.data() + position, count));
    }
    llama_synchronize(context);
}

void Runtime(benchmark::State& state) {
    const auto model = benchmarkModel(state.range(0) == 1);
    const int threads = benchmarkThreads(*model);
    const std::string first = modelPrompt("Add rate limiting to /api/login: lock the account for 15 minutes after five failed attempts.");
    const std::string second = modelPrompt("Fix the crash when the settings page opens without a network connection.");
    const int generated = 128;
    const lumeno::CancellationToken cancellation;
    auto best = [](double& kept, double value) { kept = kept == 0 ? value : std::min(kept, value); };
    double barePrompt = 0, bareToken = 0, coldFirst = 0, runtimeToken = 0, warmFirst = 0;
    int promptTokens = 0, reused = 0;
    for (auto _ : state) {
        for (int round = 0; round < 2; ++round) {
            std::vector<int> tokens = requestTokens(*model);
            promptTokens = static_cast<int>(tokens.size());
            llama_context* context = bareContext(*model, threads);
            double start = seconds();
            decodePrompt(context, tokens);
            best(barePrompt, seconds() - start);
            start = seconds();
            for (int i = 0; i < generated; ++i) {
                llama_token token = 2000 + i;
                llama_decode(context, llama_batch_get_one(&token, 1));
            }
            llama_synchronize(context);
            best(bareToken, (seconds() - start) / generated);
            llama_free(context);

            LlamaSession session(model, threads);
            session.prepare();
            auto run = [&](const std::string& prompt, LlamaSession::Result& result) {
                start = seconds();
                double firstPiece = 0;
                result = session.generate(prompt, generated + 1, cancellation, [&](std::string_view) {
                    if (firstPiece == 0) firstPiece = seconds() - start;
                    return false;
                });
                return std::pair{firstPiece, seconds() - start};
            };
            LlamaSession::Result cold, warm;
            const auto [coldTTFT, coldTotal] = run(first, cold);
            best(coldFirst, coldTTFT);
            // Every token after the first piece is sampled, turned to text and evaluated.
            if (cold.generatedTokens > 1) best(runtimeToken, (coldTotal - coldTTFT) / (cold.generatedTokens - 1));
            const auto [warmTTFT, warmTotal] = run(second, warm);
            best(warmFirst, warmTTFT);
            reused = warm.reusedTokens;
            (void)warmTotal;
        }
    }
    const double promptRate = promptTokens / barePrompt;
    state.counters["threads"] = threads;
    state.counters["prompt_tokens"] = promptTokens;
    state.counters["llama_prompt_tok_per_s"] = promptRate;
    state.counters["llama_gen_tok_per_s"] = 1 / bareToken;
    state.counters["gen_tok_per_s"] = 1 / runtimeToken;
    state.counters["gen_ratio"] = bareToken / runtimeToken;
    state.counters["ttft_cold_s"] = coldFirst;
    state.counters["ttft_expected_s"] = promptTokens / promptRate;
    state.counters["ttft_cold_ratio"] = coldFirst / (promptTokens / promptRate);
    state.counters["reused_tokens"] = reused;
    state.counters["ttft_warm_s"] = warmFirst;
    state.counters["peak_MB"] = peakMemoryMB();
}

void Sampler(benchmark::State& state) {
    const auto model = benchmarkModel(state.range(0) == 1);
    std::vector<int> tokens = requestTokens(*model);
    llama_context* context = bareContext(*model, benchmarkThreads(*model));
    decodePrompt(context, tokens);
    const int vocabularySize = llama_vocab_n_tokens(model->vocab());
    const std::vector<float> flat(llama_get_logits_ith(context, -1), llama_get_logits_ith(context, -1) + vocabularySize);
    llama_free(context);
    std::vector<float> peaked = flat;
    peaked[1000] = *std::max_element(flat.begin(), flat.end()) + 20;

    const int draws = 200;
    auto perDraw = [&](auto&& draw) {
        const double start = seconds();
        for (int i = 0; i < draws; ++i) benchmark::DoNotOptimize(draw());
        return (seconds() - start) / draws * 1000;
    };
    double nucleus[2] = {}, chain[2] = {}, greedy = 0;
    std::size_t nucleusSize = 0;
    for (auto _ : state) {
        for (int shape = 0; shape < 2; ++shape) {
            const std::vector<float>& logits = shape == 0 ? flat : peaked;
            NucleusSampler sampler(LlamaSession::temperature, LlamaSession::topP, 1);
            nucleus[shape] = perDraw([&] { return sampler.sample(logits); });
            if (shape == 0) nucleusSize = sampler.candidates().size();

            llama_sampler* reference = llama_sampler_chain_init(llama_sampler_chain_default_params());
            llama_sampler_chain_add(reference, llama_sampler_init_temp(LlamaSession::temperature));
            llama_sampler_chain_add(reference, llama_sampler_init_top_p(LlamaSession::topP, 1));
            llama_sampler_chain_add(reference, llama_sampler_init_dist(1));
            std::vector<llama_token_data> candidates(logits.size());
            chain[shape] = perDraw([&] {
                for (std::size_t i = 0; i < logits.size(); ++i) candidates[i] = {static_cast<llama_token>(i), logits[i], 0.0f};
                llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
                llama_sampler_apply(reference, &array);
                return array.data[array.selected].id;
            });
            llama_sampler_free(reference);
        }
        greedy = perDraw([&] { return std::max_element(flat.begin(), flat.end()) - flat.begin(); });
    }
    state.counters["nucleus_flat"] = static_cast<double>(nucleusSize);
    state.counters["sampler_flat_ms"] = nucleus[0];
    state.counters["sampler_peaked_ms"] = nucleus[1];
    state.counters["llama_chain_flat_ms"] = chain[0];
    state.counters["llama_chain_peaked_ms"] = chain[1];
    state.counters["greedy_ms"] = greedy;
}

// llama-bench's method, so that the two programs' figures compare: one warm-up prompt and one
// warm-up token, then five prompts of 512 tokens from an empty cache and, apart, five runs of
// 128 tokens decoded one by one from an empty cache; each figure is the mean of the five rates.
void LlamaCpp(benchmark::State& state) {
    const auto model = benchmarkModel(state.range(0) == 1);
    const int threads = benchmarkThreads(*model);
    const int repetitions = 5, promptLength = 512, generated = 128;
    llama_context_params params = llama_context_default_params();
    params.n_ctx = promptLength + generated;
    params.n_batch = params.n_ubatch = promptLength;
    params.n_threads = params.n_threads_batch = threads;
    params.no_perf = true;
    std::vector<llama_token> prompt(promptLength);
    for (std::size_t i = 0; i < prompt.size(); ++i) prompt[i] = static_cast<llama_token>(1000 + i);
    auto promptRun = [&](llama_context* context) {
        llama_memory_clear(llama_get_memory(context), false);
        const double start = seconds();
        llama_decode(context, llama_batch_get_one(prompt.data(), promptLength));
        llama_synchronize(context);
        return promptLength / (seconds() - start);
    };
    auto generationRun = [&](llama_context* context, int count) {
        llama_memory_clear(llama_get_memory(context), false);
        const double start = seconds();
        for (int i = 0; i < count; ++i) {
            llama_token token = 2000 + i;
            llama_decode(context, llama_batch_get_one(&token, 1));
        }
        llama_synchronize(context);
        return count / (seconds() - start);
    };
    double promptRate = 0, generationRate = 0;
    for (auto _ : state) {
        llama_context* context = llama_init_from_model(model->handle(), params);
        promptRun(context);
        generationRun(context, 1);
        promptRate = generationRate = 0;
        for (int i = 0; i < repetitions; ++i) promptRate += promptRun(context) / repetitions;
        for (int i = 0; i < repetitions; ++i) generationRate += generationRun(context, generated) / repetitions;
        llama_free(context);
    }
    state.counters["threads"] = threads;
    state.counters["pp512_tok_per_s"] = promptRate;
    state.counters["tg128_tok_per_s"] = generationRate;
    state.counters["peak_MB"] = peakMemoryMB();
}

// llama.cpp's own `llama-bench`, built from the same sources as llama.cpp itself builds them
// (bench/compare-engines.sh builds it into the build folder), on the same file and threads.
void LlamaBench(benchmark::State& state) {
    const auto program = std::filesystem::path(QUIBO_BINARY_DIR) / "engine-reference/llama.cpp/bin/llama-bench";
    if (!std::filesystem::exists(program)) {
        state.SkipWithError("no reference llama-bench: bench/compare-engines.sh builds it");
        return;
    }
    const auto model = benchmarkModel(state.range(0) == 1);
    const std::string command = program.string() + " -m '" + benchmarkModelFile(state.range(0) == 1).string() +
                                "' -t " + std::to_string(benchmarkThreads(*model)) + " -o json 2>/dev/null";
    double promptRate = 0, generationRate = 0;
    for (auto _ : state) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string report;
        std::array<char, 4096> chunk{};
        while (pipe && std::fgets(chunk.data(), int(chunk.size()), pipe.get())) report += chunk.data();
        const auto results = nlohmann::json::parse(report, nullptr, false);
        if (!results.is_array()) {
            state.SkipWithError("llama-bench gave no results");
            return;
        }
        for (const auto& result : results) {
            if (result.value("n_prompt", 0) == 512 && result.value("n_gen", 0) == 0) promptRate = result.value("avg_ts", 0.0);
            if (result.value("n_prompt", 0) == 0 && result.value("n_gen", 0) == 128) generationRate = result.value("avg_ts", 0.0);
        }
    }
    state.counters["threads"] = benchmarkThreads(*model);
    state.counters["pp512_tok_per_s"] = promptRate;
    state.counters["tg128_tok_per_s"] = generationRate;
}

}  // namespace

// Argument 0: the 1.7B shape, 1: the 4B shape.
BENCHMARK(LlamaCpp)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LlamaBench)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Runtime)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Sampler)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LlamaCpp)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(LlamaBench)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Runtime)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Sampler)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
