// Cost of the store's operations on the way to every optimization (the cache lookup), after it
// (saving the plan) and in the history screen (searching), over 10,000 stored plans.

#include "Database/Database.hpp"
#include "WorkspaceStore.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace lumeno;
namespace fs = std::filesystem;

namespace {

constexpr int storedPlans = 10000;

PromptPlan samplePlan(int index) {
    PromptPlan plan;
    plan.id = UUID::random();
    plan.originalPrompt = "add rate limiting to /api/login so that repeated failures lock the account for 15 minutes";
    plan.optimizedPrompt = std::string(1500, 'x');
    plan.intent = index % 1000 == 0 ? "Rotate the signing keys" : "Add rate limiting to the login endpoint";
    plan.taskType = TaskType::feature;
    plan.selectedTechniques = {PromptTechnique::contextInjection};
    for (int t = 1; t <= 5; ++t)
        plan.tasks.push_back({"t" + std::to_string(t), "Step " + std::to_string(t), "Do the work carefully", {}});
    plan.codeReferences = {{"src/auth/login.ts", "login", "handles the request", CodeReference::Source::graph}};
    plan.constraints = {"Keep the public API unchanged"};
    plan.successCriteria = {"The sixth failed attempt within 15 minutes is refused"};
    plan.provider = "local";
    plan.cacheKey = sha256Hex(std::to_string(index));
    plan.createdAt = 1'700'000'000.0 + index;
    plan.updatedAt = plan.createdAt;
    return plan;
}

struct Fixture {
    fs::path folder;
    std::unique_ptr<WorkspaceStore> store;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "quibo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        setenv("LUMENO_SUPPORT_DIR", folder.c_str(), 1);
        store = std::make_unique<WorkspaceStore>(folder / "lumeno.sqlite");
        Database db(folder / "lumeno.sqlite");
        db.inTransaction([](Database& db) {
            for (int i = 0; i < storedPlans; ++i) {
                PromptPlan plan = samplePlan(i);
                db.execute("INSERT INTO promptPlans (id, workspaceID, cacheKey, json, createdAt, updatedAt) "
                           "VALUES (?, NULL, ?, ?, ?, ?)",
                           {plan.id.string(), plan.cacheKey, Blob{encodePlan(plan)}, plan.createdAt, plan.updatedAt});
            }
        });
    }
    ~Fixture() {
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_SavePlan(benchmark::State& state) {
    WorkspaceStore& store = *fixture().store;
    int index = storedPlans;
    for (auto _ : state) store.save(samplePlan(index++));
}
BENCHMARK(BM_SavePlan)->Unit(benchmark::kMicrosecond);

void BM_CachedPlan(benchmark::State& state) {
    WorkspaceStore& store = *fixture().store;
    const std::string key = sha256Hex(std::to_string(storedPlans / 2));
    for (auto _ : state) benchmark::DoNotOptimize(store.cachedPlan(key));
}
BENCHMARK(BM_CachedPlan)->Unit(benchmark::kMicrosecond);

void BM_CachedPlanMiss(benchmark::State& state) {
    WorkspaceStore& store = *fixture().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.cachedPlan("no such key"));
}
BENCHMARK(BM_CachedPlanMiss)->Unit(benchmark::kMicrosecond);

// A search that scans every stored document and finds ten of them.
void BM_RecentPlansSearch(benchmark::State& state) {
    WorkspaceStore& store = *fixture().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.recentPlans("signing keys", 50));
}
BENCHMARK(BM_RecentPlansSearch)->Unit(benchmark::kMillisecond);

// The unfiltered history listing at its largest: 500 plans decoded.
void BM_RecentPlansListing(benchmark::State& state) {
    WorkspaceStore& store = *fixture().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.recentPlans("", 500));
}
BENCHMARK(BM_RecentPlansListing)->Unit(benchmark::kMillisecond);

}  // namespace
