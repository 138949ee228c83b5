// Extraction and decoding of a typical model answer: a short reasoning block, then a plan of
// about 4 KB, once whole and once with the slips the bracket repair mends.

#include "PromptEngineering/ModelOutput.hpp"
#include "PromptEngineering/ModelPlan.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace lumeno;

namespace {

std::string typicalAnswer() {
    std::string plan = R"({"intent":"Add rate limiting to the login endpoint","taskType":"feature",)"
                       R"("role":"You are a senior backend engineer.",)"
                       R"("objective":"Limit repeated failed logins on /api/login without changing the response format.",)"
                       R"("confirmedRequirements":["Lock the account for 15 minutes after 5 failed attempts"],)"
                       R"("suggestedDecisions":["Reuse the existing cache for counters","Log each lockout"],)"
                       R"("constraints":["Do not change the public API"],"tasks":[)";
    for (int i = 1; i <= 12; ++i) {
        if (i > 1) plan += ",";
        plan += R"({"id":"t)" + std::to_string(i) + R"(","title":"Step )" + std::to_string(i) +
                R"( of the change","detail":"Inspect the handler in src/api/login.ts, keep the response shape, )"
                R"(and record what \"done\" means for this step.","dependsOn":[)" +
                (i > 1 ? "\"t" + std::to_string(i - 1) + "\"" : std::string()) + "]}";
    }
    plan += R"(],"successCriteria":["The sixth failed attempt within 15 minutes is rejected",)"
            R"("A successful login resets the counter"],"verificationSteps":["Run the login tests",)"
            R"("Try six wrong passwords by hand"],"codeReferences":[{"path":"src/api/login.ts","symbol":"login",)"
            R"("reason":"entry point"},{"path":"src/cache","reason":"counter store"}],"intentPreserved":true})";
    return "<think>\nThe user wants rate limiting. I should keep {the API} unchanged.\n</think>\n\n" + plan;
}

void BM_ExtractWholeAnswer(benchmark::State& state) {
    const std::string answer = typicalAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(ModelOutput::extract(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ExtractWholeAnswer);

void BM_ExtractCutOffAnswer(benchmark::State& state) {
    std::string answer = typicalAnswer();
    answer.resize(answer.rfind(R"(,{"id":"t12")") + 20);
    for (auto _ : state) benchmark::DoNotOptimize(ModelOutput::extract(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ExtractCutOffAnswer);

void BM_DecodeAndValidatePlan(benchmark::State& state) {
    const std::string json = ModelOutput::extract(typicalAnswer())->json;
    const std::set<std::string> known{"src/api/login.ts", "src/cache/store.ts"};
    for (auto _ : state) benchmark::DoNotOptimize(decodeModelPlan(json).validated(known));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DecodeAndValidatePlan);

void BM_DetectObjectEndWhileStreaming(benchmark::State& state) {
    const std::string answer = typicalAnswer();
    for (auto _ : state) {
        JSONObjectEndDetector detector;
        // Pieces of about one token.
        for (std::size_t at = 0; at < answer.size(); at += 4)
            if (detector.feed(std::string_view(answer).substr(at, 4))) break;
        benchmark::DoNotOptimize(detector.depth);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DetectObjectEndWhileStreaming);

}  // namespace
