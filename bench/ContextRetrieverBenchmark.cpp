// Context retrieval runs twice for every optimization (the cache key and the run itself), on the
// whole graph of the workspace: it must stay fast on a large repository's graph. The clarification
// gate reads the request, draws its context and asks the checklist before a run; the last
// benchmark measures those three steps together on a graph of 100,000 components.

#include "PromptEngineering/RequirementChecklist.hpp"
#include "Workspace/ContextRetriever.hpp"

#include <benchmark/benchmark.h>

using namespace lumeno;

namespace {

const char* const kWords[] = {"order", "payment", "invoice", "customer", "cart",    "session", "profile", "search",
                              "report", "export", "billing", "shipping", "catalog", "review",  "coupon",  "audit"};

CodebaseGraph makeGraph(std::size_t nodeCount, std::size_t edgeCount) {
    CodebaseGraph g;
    g.schemaVersion = 1;
    g.metadata.languages = {{"TypeScript", 100, true}, {"Python", 10, true}};
    g.metadata.frameworks = {{"React", {"package.json", 3, std::nullopt}}, {"Express", {"package.json", 4, std::nullopt}}};
    const std::size_t words = std::size(kWords);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        std::string word = kWords[i % words], other = kWords[(i / words) % words];
        std::string id = "n" + std::to_string(i);
        std::string dir = "src/" + other + "/" + word + std::to_string(i);
        GraphNode n{id, word + "Service" + std::to_string(i), static_cast<ComponentType>(i % 9), dir, other, {}, {},
                    {}, {}, {}, Verification::confirmed};
        for (int f = 0; f < 4; ++f) n.files.push_back(dir + "/" + word + "Handler" + std::to_string(f) + ".ts");
        for (int s = 0; s < 6; ++s)
            n.symbols.push_back({"handle" + other + "For" + word + std::to_string(s), "function", n.files[0], s * 10});
        if (i % 4 == 0) n.routes.push_back({"GET", "/api/" + word + "/" + std::to_string(i), {n.files[0], 1, std::nullopt}});
        g.nodes.push_back(std::move(n));
    }
    for (std::size_t e = 0; e < edgeCount; ++e) {
        std::size_t s = (e * 7919) % nodeCount, t = (e * 104729 + 13) % nodeCount;
        g.edges.push_back(GraphEdge::make(std::nullopt, "n" + std::to_string(s), "n" + std::to_string(t), "calls", {},
                                          e % 3 ? Verification::confirmed : Verification::inferred));
    }
    return g;
}

RequestAnalysis makeRequest() {
    return RequestAnalysis("Add a coupon field to the checkout cart in `couponHandler0.ts` and show the invoice total; "
                           "keep the billing API in sync with React.");
}

std::vector<Note> makeNotes() {
    std::vector<Note> notes;
    for (int i = 0; i < 20; ++i)
        notes.push_back({UUID::random(), UUID::random(), "Billing rule " + std::to_string(i),
                         "Coupons apply before tax on the invoice total; cart sessions expire after 30 minutes.", true, 0,
                         0});
    return notes;
}

void retrieve(benchmark::State& state, std::size_t nodes, std::size_t edges) {
    const std::optional<CodebaseGraph> graph = makeGraph(nodes, edges);
    const RequestAnalysis analysis = makeRequest();
    const std::vector<Note> notes = makeNotes();
    for (auto _ : state) benchmark::DoNotOptimize(ContextRetriever::retrieve(analysis, "Shop", graph, notes));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["edges"] = static_cast<double>(edges);
}

void BM_RetrieveSmallGraph(benchmark::State& state) { retrieve(state, 40, 120); }
void BM_RetrieveLargeGraph(benchmark::State& state) { retrieve(state, 5000, 20000); }
void BM_RetrieveHugeGraph(benchmark::State& state) { retrieve(state, 100000, 400000); }

void BM_ClarificationGateOnHugeGraph(benchmark::State& state) {
    const std::optional<CodebaseGraph> graph = makeGraph(100000, 400000);
    const std::vector<Note> notes = makeNotes();
    const std::string request = "Add a coupon field to the checkout cart in `couponHandler0.ts` and show the invoice "
                                "total; keep the billing API in sync with React.";
    for (auto _ : state) {
        const RequestAnalysis analysis(request);
        const RetrievedContext context = ContextRetriever::retrieve(analysis, "Shop", graph, notes);
        benchmark::DoNotOptimize(RequirementChecklist::gaps(analysis, context));
    }
}

// A note is the user's own text, pasted in at any length: its clean-up must stay linear on one long
// line whatever it holds, here a marker that opens a model's control token and never closes it.
void BM_SanitizeLongNoteLine(benchmark::State& state) {
    std::string line;
    while (line.size() < static_cast<std::size_t>(state.range(0))) line += "<| keep ";
    for (auto _ : state) benchmark::DoNotOptimize(ContextRetriever::sanitize(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_SanitizeLongNoteLine)->RangeMultiplier(4)->Range(1 << 14, 1 << 18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveSmallGraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetrieveLargeGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrieveHugeGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClarificationGateOnHugeGraph)->Unit(benchmark::kMillisecond);
