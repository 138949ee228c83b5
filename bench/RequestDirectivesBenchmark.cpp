// The cost of reading a request's directives, paid on every optimization and again by each
// correction rule: short everyday requests, and a pasted 10 KB request.

#include "PromptEngineering/SemanticValidator.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace lumeno;

namespace {

const char* const shortRequests[] = {
    "Add a retry to the upload, but don't change the API and keep the progress bar. At most 3 retries.",
    "Don't mess up the header, footer and sidebar",
    "Refactor the loader without changing the API or breaking the tests",
    "Fix the login crash when the token expires",
};

std::string longRequest() {
    const std::string paragraph =
        "- Add a retry to the upload, but don't change the API and keep the progress bar.\n"
        "- Never add analytics or tracking; at most 3 retries on timeout, up to 5 attempts overall.\n"
        "Test the empty list, a single item and pagination. An empty list shows a placeholder.\n"
        "Make sure the cache, the index and the queue stay consistent without breaking anything.\n";
    std::string text;
    while (text.size() < 10 * 1024) text += paragraph;
    return text;
}

void BM_DirectivesShortRequest(benchmark::State& state) {
    const char* request = shortRequests[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(SemanticValidator::directives(request));
}
BENCHMARK(BM_DirectivesShortRequest)->DenseRange(0, 3);

void BM_Directives10KBRequest(benchmark::State& state) {
    const std::string request = longRequest();
    for (auto _ : state) benchmark::DoNotOptimize(SemanticValidator::directives(request));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_Directives10KBRequest)->Unit(benchmark::kMillisecond);

}  // namespace
