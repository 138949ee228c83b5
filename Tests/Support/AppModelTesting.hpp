#pragma once

// The application model under test, headless: a real store in a temporary folder, preferences
// in a file of their own, the analysis helper (the real one, or the fake helper script in one
// of its modes) found through LUMENO_HELPER_DIR, and stand-ins only where a test cannot drive
// the real thing: the clock of the info banners, the clipboard and the notification service.

#include "ModelManagerTesting.hpp"
#include "TemporaryFolder.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"

#include <gtest/gtest.h>

#include <QFuture>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace lumeno {
// Plans compare field by field; a failure shows both as their stored JSON.
inline void PrintTo(const PromptPlan& plan, std::ostream* os) { *os << toJson(plan).dump(); }
}  // namespace lumeno

namespace quibo::testing {

// A clock the test moves by hand: what the model schedules runs when the time reaches it.
class FakeClock {
public:
    AppModel::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            pending_.push_back({now_ + delay, next_++, std::move(action)});
        };
    }

    // Runs everything due up to `by` from now, in the order of due time, then of scheduling.
    void advance(std::chrono::milliseconds by) {
        const auto target = now_ + by;
        for (;;) {
            auto due = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->at <= target && (due == pending_.end() || std::pair(it->at, it->order) < std::pair(due->at, due->order)))
                    due = it;
            if (due == pending_.end()) break;
            auto action = std::move(due->action);
            now_ = due->at;
            pending_.erase(due);
            action();
        }
        now_ = target;
    }

private:
    struct Pending {
        std::chrono::milliseconds at;
        int order;
        std::function<void()> action;
    };
    std::chrono::milliseconds now_{0};
    int next_ = 0;
    std::vector<Pending> pending_;
};

inline const std::string fakeHelperScript = QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/fake-helper.mjs";
inline const std::string realHelperFolder = QUIBO_SOURCE_DIR "/Sources/LumenoHelper";
inline const std::string shopFixture = QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/shop";

class AppModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1);
        ::setenv("LUMENO_HELPER_DIR", realHelperFolder.c_str(), 1);
        Preferences::setFilePath(preferencesFile());
        store = std::make_unique<lumeno::WorkspaceStore>(folder / "lumeno.sqlite");
    }

    void TearDown() override {
        model.reset();
        store.reset();
        Preferences::setFilePath(std::nullopt);
        for (const char* name : {"LUMENO_SUPPORT_DIR", "LUMENO_HELPER_DIR", "FAKE_HELPER_MODE", "FAKE_HELPER_RELEASE"})
            ::unsetenv(name);
    }

    std::filesystem::path preferencesFile() const { return folder / "config" / "preferences.json"; }

    // The fake helper in one of its modes, for the models made from now on. "held-graph"
    // answers only once release() has been called.
    void useFakeHelper(const std::string& mode) {
        const auto helperFolder = folder / "fake-helper";
        std::filesystem::create_directories(helperFolder / "dist/src");
        std::error_code ignored;
        std::filesystem::remove(helperFolder / "dist/src/main.js", ignored);
        std::filesystem::create_symlink(fakeHelperScript, helperFolder / "dist/src/main.js");
        ::setenv("LUMENO_HELPER_DIR", helperFolder.c_str(), 1);
        ::setenv("FAKE_HELPER_MODE", mode.c_str(), 1);
        ::setenv("FAKE_HELPER_RELEASE", (folder / "release").c_str(), 1);
    }
    void release() { std::ofstream(folder / "release") << "go"; }

    AppModel& makeModel() {
        model = std::make_unique<AppModel>(*store);
        model->setScheduler(clock.scheduler());
        model->setNotifier({
            [this] {
                ++authorizationRequests;
                return QtFuture::makeReadyFuture(!notificationServiceRuns ? NotificationPermission::noService
                                                 : notificationsAllowed   ? NotificationPermission::granted
                                                                          : NotificationPermission::refused);
            },
            [this] { ++completionsSent; },
        });
        model->setClipboardWriter([this](const std::string& text) { clipboard.push_back(text); });
        model->setOnLayoutChange([this] { ++layoutChanges; });
        model->setOnExpand([this] { ++expansions; });
        return *model;
    }

    // A project folder of the test's own.
    std::filesystem::path project(const std::string& name) const {
        const auto path = folder / "projects" / name;
        std::filesystem::create_directories(path);
        return path;
    }

    template <typename T>
    static void finish(const QFuture<T>& future) {
        ASSERT_TRUE(waitFor(future)) << "the operation did not finish";
    }

    TemporaryFolder folder;
    std::unique_ptr<lumeno::WorkspaceStore> store;
    std::unique_ptr<AppModel> model;
    FakeClock clock;
    int layoutChanges = 0;
    int expansions = 0;
    std::vector<std::string> clipboard;
    bool notificationsAllowed = true;
    // Without one, nothing answers whether notifications are allowed.
    bool notificationServiceRuns = true;
    int authorizationRequests = 0;
    int completionsSent = 0;
};

}  // namespace quibo::testing
