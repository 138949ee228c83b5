// What a whole optimization costs apart from generation: the local path (no model) for a short and
// a long request and for requests from 100 bytes to the 100 KB of a pasted log, and the model
// path with an instant scripted model, whose answer still passes validation, correction, the
// invention guard, conversion, completion, repair and composition. Two run a request of
// nothing but short rules ("Do not change X. Keep Y. Must Z.", each about its own thing) from
// 32 KB to 1 MB on both paths: every rule becomes a constraint and a criterion, so a stage that
// compares lines pairwise shows here first. Beside them, short numbered sentences all on one line
// ("Use tabs 0. Add tabs 1. …", 128 KiB to 1 MiB): a stage that looks back along the line for
// every number shows there. Then commands that no sentence end or rule word cuts ("0) Use tabs;
// 1) Add tabs; …" and "Use tabs Add tabs …"), one clause of up to 1 MiB: a stage that holds each
// word of a clause against the words before it shows there; and how long a Cancel takes to end
// such a run, pressed at each tenth of it. Next to them, up to 1 MiB each: rules that keep one
// thing each and a command clause that names them all, where a stage that reads the clause once
// per rule shows; questions "what does … do" that never say "mean", where a search that holds
// each question against the rest of its line shows; one rule as long as the request, whose
// criterion's vague-wording check pairs its words; thousands of code terms, each sought in the
// finished prompt; a report that says "clean up" again and again, whose kind is read from its
// words; and, on the model path, keep and change rules with an answer that has one long line,
// which correction holds against every rule. The last ones make the key and run the request
// locally, as the program does for each Optimize, on 1 and 10 MB of ordinary sentences and of
// short lines: the figure per megabyte is the time divided by the size.

#include "PromptEngineering/PromptOptimizer.hpp"

#include "../Tests/Support/LoginPlanSample.hpp"
#include "../Tests/Support/ScriptedProvider.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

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

// Runs a request of the benchmark's argument in bytes, as `make` writes it, and counts its bytes.
void bySize(benchmark::State& state, std::string (*make)(std::size_t),
            void (*run)(benchmark::State&, const std::string&)) {
    const std::string request = make(static_cast<std::size_t>(state.range(0)));
    run(state, request);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
}

void BM_OptimizeLocallyBySize(benchmark::State& state) { bySize(state, requestOfSize, runLocal); }

// "Do not change X. Keep Y. Must Z." over and over, every X, Y and Z a different thing.
std::string directiveSentences(std::size_t size) {
    static const char* const words[] = {"cart",   "invoice", "upload",   "session", "billing", "search",
                                        "audit",  "profile", "coupon",   "report",  "export",  "shipping",
                                        "catalog", "review", "payment",  "order"};
    const auto thing = [](std::size_t i) {
        return std::string(words[i % 16]) + words[(i / 16) % 16] + words[(i / 256) % 16] + words[(i / 4096) % 16];
    };
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "Do not change " + thing(i) + ". Keep " + thing(i + 7) + ". Must " + thing(i + 3) + ". ";
    text.resize(size);
    return text;
}

void BM_OptimizeDirectiveSentencesLocally(benchmark::State& state) { bySize(state, directiveSentences, runLocal); }

// "Use tabs 0. Add tabs 1. Keep tabs 2. …" without a line break: every number is a key term.
std::string numberedSentencesOnOneLine(std::size_t size) {
    static const char* const verbs[] = {"Use", "Add", "Keep"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += std::string(verbs[i % 3]) + " tabs " + std::to_string(i) + ". ";
    text.resize(size);
    return text;
}

void BM_OptimizeNumberedSentencesOnOneLineLocally(benchmark::State& state) {
    bySize(state, numberedSentencesOnOneLine, runLocal);
}

// "0) Use tabs; 1) Add tabs; 2) Keep tabs; …": no sentence end and no rule word after a
// semicolon, so the whole line is one clause of commands.
std::string numberedCommandsOnOneLine(std::size_t size) {
    static const char* const verbs[] = {"Use", "Add", "Keep"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::to_string(i) + ") " + verbs[i % 3] + " tabs; ";
    text.resize(size);
    return text;
}

// "Use tabs Add tabs Keep tabs …": the same clause with no punctuation at all.
std::string commandsOnOneLine(std::size_t size) {
    static const char* const verbs[] = {"Use", "Add", "Keep"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += std::string(verbs[i % 3]) + " tabs ";
    text.resize(size);
    return text;
}

void oneClauseSizes(benchmark::internal::Benchmark* b) {
    b->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
}

// The opening, then the phrase over and over, cut to the size.
std::string repeated(std::string text, std::string_view phrase, std::size_t size) {
    while (text.size() < size) text += phrase;
    text.resize(size);
    return text;
}

// "it takes a while it takes a while …": one long symptom, its "takes" over and over.
std::string waitsOnOneLine(std::size_t size) {
    return repeated("", "it takes a while ", size);
}

// "Keep tab0 unchanged. Keep tab1 unchanged. …", then one command clause that names every kept
// thing ("Add tabs use tab0 use tab1 …"): each rule is held against that clause, as long as all
// the rules together.
std::string keptThingsInOneClause(std::size_t size) {
    std::string rules, clause = "Add tabs";
    for (std::size_t i = 0; rules.size() + clause.size() < size; ++i) {
        rules += "Keep tab" + std::to_string(i) + " unchanged. ";
        clause += " use tab" + std::to_string(i);
    }
    std::string text = rules + clause;
    text.resize(size);
    return text;
}

// "what does the retry flag do what does the retry flag do …": questions that never say "mean",
// on a request whose "retry" has a definition to show, so the composer asks whether it should.
std::string questionsOnOneLine(std::size_t size) {
    return repeated("", "what does the retry flag do ", size);
}

// "Don't change the api the api stays consistent the api stays consistent …": one rule, as long
// as the request, that becomes a success criterion whose vague wording is checked.
std::string apiRuleOnOneLine(std::size_t size) {
    return repeated("Don't change the api", " the api stays consistent", size);
}

// "`item0` `item1` `item2` …": a request that names thousands of code terms, each of which the
// finished prompt is searched for.
std::string codeTermsOnOneLine(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += "`item" + std::to_string(i) + "` ";
    text.resize(size);
    return text;
}

// "Fix the slow page. clean up the mess clean up the mess …": a report whose kind the repair
// reads from its words, "clean up" over and over and never "code".
std::string cleanUpsOnOneLine(std::size_t size) {
    return repeated("Fix the slow page. ", "clean up the mess ", size);
}

void BM_OptimizeNumberedCommandsOnOneLineLocally(benchmark::State& state) {
    bySize(state, numberedCommandsOnOneLine, runLocal);
}
void BM_OptimizeCommandsOnOneLineLocally(benchmark::State& state) { bySize(state, commandsOnOneLine, runLocal); }
void BM_OptimizeWaitsOnOneLineLocally(benchmark::State& state) { bySize(state, waitsOnOneLine, runLocal); }
void BM_OptimizeKeptThingsInOneClauseLocally(benchmark::State& state) {
    bySize(state, keptThingsInOneClause, runLocal);
}
void BM_OptimizeQuestionsOnOneLineLocally(benchmark::State& state) { bySize(state, questionsOnOneLine, runLocal); }
void BM_OptimizeApiRuleOnOneLineLocally(benchmark::State& state) { bySize(state, apiRuleOnOneLine, runLocal); }
void BM_OptimizeCodeTermsOnOneLineLocally(benchmark::State& state) { bySize(state, codeTermsOnOneLine, runLocal); }
void BM_OptimizeCleanUpsOnOneLineLocally(benchmark::State& state) { bySize(state, cleanUpsOnOneLine, runLocal); }

// How long a Cancel takes to end a local run of the request, pressed at each tenth of the
// run's own length: the time reported is the longest wait, the counter the uncancelled run.
void cancelLatency(benchmark::State& state, std::string (*make)(std::size_t)) {
    using Clock = std::chrono::steady_clock;
    const PromptOptimizer optimizer;
    PromptOptimizer::Input input;
    input.text = make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(optimizer.optimize(input));
        const Clock::duration whole = Clock::now() - start;
        std::chrono::duration<double> longest{0};
        for (int tenth = 1; tenth <= 9; ++tenth) {
            const CancellationToken cancellation;
            std::thread run([&] {
                try {
                    benchmark::DoNotOptimize(optimizer.optimize(input, cancellation));
                } catch (const LLMError&) {
                }
            });
            std::this_thread::sleep_for(whole * tenth / 10);
            cancellation.cancel();
            const Clock::time_point pressed = Clock::now();
            run.join();
            longest = std::max<std::chrono::duration<double>>(longest, Clock::now() - pressed);
        }
        state.SetIterationTime(longest.count());
        state.counters["run_s"] = std::chrono::duration<double>(whole).count();
    }
}

void BM_CancelNumberedCommandsOnOneLine(benchmark::State& state) { cancelLatency(state, numberedCommandsOnOneLine); }
void BM_CancelCommandsOnOneLine(benchmark::State& state) { cancelLatency(state, commandsOnOneLine); }

// Prose as people paste it: sentences of a dozen words, a few of them naming a file, a number or
// a library, no two alike.
std::string ordinarySentences(std::size_t size) {
    static const char* const subjects[] = {"The upload page", "Our checkout", "The settings screen", "The report job",
                                           "The login form", "The search box", "The export", "The admin list"};
    static const char* const predicates[] = {
        "shows a spinner for far too long when the network is slow",
        "should keep the user's draft when they switch tabs",
        "loses the selected filter after a reload of the page",
        "needs a clear message when the server answers with an error",
        "must not send the form twice when the button is pressed again",
        "reads its limits from config/app.yaml and ignores the defaults",
        "talks to Redis through the cache helper in src/cache/store.ts",
        "was written before we moved to PostgreSQL and still assumes MySQL"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += std::string(subjects[i % 8]) + " " + predicates[(i / 8) % 8] + " in case " + std::to_string(i) +
                (i % 5 == 4 ? ".\n" : ". ");
    text.resize(size);
    return text;
}

// Short lines, one thing each, as a pasted list or log is.
std::string shortLines(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "- keep row " + std::to_string(i) + " of the " + (i % 2 ? "cart" : "order") + " table\n";
    text.resize(size);
    return text;
}

// What one Optimize costs the program without a model: the key it looks the plan up by, then the run.
void keyAndRunLocally(benchmark::State& state, const std::string& text) {
    const PromptOptimizer optimizer;
    PromptOptimizer::Input input;
    input.text = text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(optimizer.cacheKey(input));
        benchmark::DoNotOptimize(optimizer.optimize(input));
    }
}

void BM_KeyAndOptimizeOrdinarySentencesLocally(benchmark::State& state) {
    bySize(state, ordinarySentences, keyAndRunLocally);
}
void BM_KeyAndOptimizeShortLinesLocally(benchmark::State& state) { bySize(state, shortLines, keyAndRunLocally); }

// Each run gets a model of its own that answers at once with the plan.
void runScripted(benchmark::State& state, const std::string& text, const ModelPlan& answer) {
    PromptOptimizer::Input input;
    input.text = text;
    for (auto _ : state) {
        state.PauseTiming();
        const PromptOptimizer optimizer(std::make_shared<ScriptedProvider>(
            std::vector<ScriptedProvider::Step>{ScriptedProvider::returns(answer)}));
        state.ResumeTiming();
        benchmark::DoNotOptimize(optimizer.optimize(input));
    }
}

void runScripted(benchmark::State& state, const std::string& text) { runScripted(state, text, loginPlan()); }

void BM_OptimizeDirectiveSentencesWithScriptedModel(benchmark::State& state) {
    bySize(state, directiveSentences, runScripted);
}

void BM_OptimizeWithScriptedModel(benchmark::State& state) { runScripted(state, longRequest()); }

// "Keep tab0 unchanged. Don't change the cart0. …", and a model answer with one criterion of
// 6 KB that names some of those things without breaking a rule: correction holds every clause
// of the answer against every rule of the request.
std::string keptAndUnchangedThings(std::size_t size) {
    std::string text = "Fix the upload retry. ";
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "Keep tab" + std::to_string(i) + " unchanged. Don't change the cart" + std::to_string(i) + ". ";
    text.resize(size);
    return text;
}

void runScriptedWithLongLine(benchmark::State& state, const std::string& text) {
    ModelPlan answer = loginPlan();
    std::string line = "Use";
    for (int i = 0; i < 300; ++i) line += " the tab" + std::to_string(i % 50) + " and cart" + std::to_string(i % 70);
    answer.successCriteria.push_back(line);
    runScripted(state, text, answer);
}

void BM_OptimizeKeptThingsWithLongModelLine(benchmark::State& state) {
    bySize(state, keptAndUnchangedThings, runScriptedWithLongLine);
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
BENCHMARK(BM_OptimizeDirectiveSentencesLocally)
    ->Arg(32 * 1000)
    ->Arg(128 * 1000)
    ->Arg(1000 * 1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeNumberedSentencesOnOneLineLocally)
    ->Arg(128 << 10)
    ->Arg(256 << 10)
    ->Arg(512 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeNumberedCommandsOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeCommandsOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeWaitsOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeKeptThingsInOneClauseLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeQuestionsOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeApiRuleOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeCodeTermsOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_OptimizeCleanUpsOnOneLineLocally)->Apply(oneClauseSizes);
BENCHMARK(BM_CancelNumberedCommandsOnOneLine)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_CancelCommandsOnOneLine)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_OptimizeDirectiveSentencesWithScriptedModel)
    ->Arg(32 * 1000)
    ->Arg(128 * 1000)
    ->Arg(1000 * 1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeKeptThingsWithLongModelLine)->Apply(oneClauseSizes);
BENCHMARK(BM_KeyAndOptimizeOrdinarySentencesLocally)
    ->Arg(1000 * 1000)
    ->Arg(10 * 1000 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_KeyAndOptimizeShortLinesLocally)
    ->Arg(1000 * 1000)
    ->Arg(10 * 1000 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
