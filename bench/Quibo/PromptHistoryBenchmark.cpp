// How soon the history page shows its first rows over a history of 10,000 stored plans: when
// it opens (the newest 100), and after a keystroke in its search field. Measured from the
// page's creation or the keystroke until the first row is built, the store's read, decoding
// and the model's hand-over included, on the offscreen platform.

#include "Database/Database.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Prompts/PromptHistoryView.hpp"
#include "Views/Theme/Fonts.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Workspaces/RowList.hpp"
#include "WorkspaceStore.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace quibo;
namespace fs = std::filesystem;

namespace {

constexpr int storedPlans = 10000;

lumeno::PromptPlan samplePlan(int index) {
    lumeno::PromptPlan plan;
    plan.id = lumeno::UUID::random();
    plan.originalPrompt = "add rate limiting to /api/login so that repeated failures lock the account for 15 minutes";
    plan.optimizedPrompt = "## Objective\n" + std::string(1500, 'x');
    plan.intent = index % 1000 == 0 ? "Rotate the signing keys" : "Add rate limiting to the login endpoint";
    plan.taskType = lumeno::TaskType::feature;
    for (int t = 1; t <= 5; ++t)
        plan.tasks.push_back({"t" + std::to_string(t), "Step " + std::to_string(t), "Do the work carefully", {}});
    plan.constraints = {"Keep the public API unchanged"};
    plan.provider = "local";
    plan.cacheKey = lumeno::sha256Hex(std::to_string(index));
    plan.createdAt = 1'700'000'000.0 + index;
    plan.updatedAt = plan.createdAt;
    return plan;
}

template <typename Predicate>
void runUntil(Predicate done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(0);
    if (!done()) loop.exec();
}

struct Fixture {
    fs::path folder;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<lumeno::WorkspaceStore> store;
    std::unique_ptr<AppModel> model;

    Fixture() {
        static int argc = 1;
        static char name[] = "PromptHistoryBenchmark";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<QApplication>(argc, argv);
        Theme::loadFonts();
        std::string pattern = (fs::temp_directory_path() / "quibo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        setenv("LUMENO_SUPPORT_DIR", folder.c_str(), 1);
        Preferences::setFilePath(folder / "preferences.json");
        store = std::make_unique<lumeno::WorkspaceStore>(folder / "lumeno.sqlite");
        lumeno::Database db(folder / "lumeno.sqlite");
        db.inTransaction([](lumeno::Database& db) {
            for (int i = 0; i < storedPlans; ++i) {
                const lumeno::PromptPlan plan = samplePlan(i);
                db.execute("INSERT INTO promptPlans (id, workspaceID, cacheKey, json, createdAt, updatedAt) "
                           "VALUES (?, NULL, ?, ?, ?, ?)",
                           {plan.id.string(), plan.cacheKey, lumeno::Blob{lumeno::encodePlan(plan)}, plan.createdAt,
                            plan.updatedAt});
            }
        });
        model = std::make_unique<AppModel>(*store);
    }
    ~Fixture() {
        model.reset();
        store.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The model's part alone, for comparison: the store's read of the newest 100 plans and their
// decoding, handed back to the main thread.
void BM_ModelReloadsHistory(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto reload = f.model->reloadPromptHistory("");
        runUntil([&] { return reload.isFinished(); });
    }
}
BENCHMARK(BM_ModelReloadsHistory)->Unit(benchmark::kMillisecond);

void BM_HistoryOpensToFirstRows(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto view = std::make_unique<PromptHistoryView>(*f.model);
        view->resize(640, 470);
        view->show();
        runUntil([&] { return view->list()->builtCount() > 0; });
        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HistoryOpensToFirstRows)->Unit(benchmark::kMillisecond);

// Alternates two searches, so that every keystroke changes the list: ten plans mention the
// signing keys, every plan the rate limiting (the newest 100 shown).
void BM_HistorySearchToFirstRows(benchmark::State& state) {
    Fixture& f = fixture();
    PromptHistoryView view(*f.model);
    view.resize(640, 470);
    view.show();
    runUntil([&] { return view.results().size() == 100; });
    bool signing = true;
    for (auto _ : state) {
        const std::size_t expected = signing ? 10 : 100;
        view.searchField()->setText(signing ? "signing keys" : "rate limiting");
        runUntil([&] { return view.results().size() == expected && view.list()->builtCount() > 0; });
        signing = !signing;
    }
}
BENCHMARK(BM_HistorySearchToFirstRows)->Unit(benchmark::kMillisecond);

}  // namespace
