// Workspaces, their analysis through the helper, notes, saved prompts, history, the helper's
// restart and the notification switch, on a real store and a real helper process.

#include "ViewModels/AppModel.hpp"
#include "AppModelTesting.hpp"

#include "Text/Text.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>

#include <csignal>

using namespace quibo;
using namespace quibo::testing;
using Banner = AppModel::Banner;
using AnalysisState = AppModel::AnalysisState;
using lumeno::Workspace;

namespace {

// The fake helper's graph carries the folder it was asked to analyse.
std::string analysedFolder(const AppModel& m) {
    // Falls back to an empty string when the model holds no graph, so a comparison with a path
    // fails with a readable difference. With a graph, at(0) throws if the warnings are empty, so
    // this is meant for graphs of the fake helper and not for those of the real one.
    return m.workspaceGraph() ? m.workspaceGraph()->metadata.warnings.at(0) : "";
}

// The intent is a separate argument because savePrompt() cuts its title from it, while the saved
// text comes from optimizedPrompt. Both dates get one value, and the random id lets a test tell
// which plan a saved prompt came from.
lumeno::PromptPlan storedPlan(const std::string& request, const std::string& intent) {
    lumeno::PromptPlan plan;
    plan.id = lumeno::UUID::random();
    plan.originalPrompt = request;
    plan.optimizedPrompt = "Optimized: " + request;
    plan.intent = intent;
    plan.provider = "local";
    plan.cacheKey = "key";
    plan.createdAt = plan.updatedAt = lumeno::now();
    return plan;
}

// The body is derived from the title. The note exists only in memory until it goes through the
// model's save() or straight into the store.
lumeno::Note note(const Workspace& workspace, const std::string& title) {
    return {lumeno::UUID::random(), workspace.id, title, "Body of " + title, true, lumeno::now(), lumeno::now()};
}

}  // namespace

// The plan is put in the store before the model exists, so load() is what brings it into
// promptHistory(). With no workspace to select there is nothing to analyse, and the helper process
// must not have been started.
TEST_F(AppModelTest, LoadWithoutWorkspacesLoadsTheHistoryAndSelectsNothing) {
    store->save(storedPlan("Add a logout button", "Add a logout button"));
    AppModel& m = makeModel();
    finish(m.load());
    EXPECT_TRUE(m.workspaces().empty());
    ASSERT_EQ(m.promptHistory().size(), 1u);
    EXPECT_EQ(m.promptHistory()[0].originalPrompt, "Add a logout button");
    EXPECT_EQ(m.current(), std::nullopt);
    EXPECT_EQ(m.analysis(), AnalysisState::idle());
    EXPECT_FALSE(m.helper()->isRunning());
}

TEST_F(AppModelTest, LoadSelectsTheLastUsedWorkspaceOrTheMostRecentlyOpenedOne) {
    useFakeHelper("graph");
    const Workspace older = store->addDirectory(project("older"));
    const Workspace newer = store->addDirectory(project("newer"));
    // Makes this one the most recently opened, which is the fallback for the cases below whose
    // remembered identifier leads nowhere.
    store->touch(newer.id);
    const Workspace removed = store->addDirectory(project("removed"));
    // Leaves an identifier that is well formed but belongs to no stored workspace, a different
    // path from the text that cannot be parsed as an identifier at all.
    store->remove(removed.id);

    struct Case {
        const char* what;
        std::optional<std::string> remembered;
        Workspace expected;
    };
    const Case cases[] = {
        {"remembered", older.id.string(), older},
        {"nothing remembered", std::nullopt, newer},
        {"a removed workspace", removed.id.string(), newer},
        {"no identifier", "not-a-uuid", newer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences::setLastWorkspaceID(c.remembered);
        AppModel& m = makeModel();
        finish(m.load());
        ASSERT_TRUE(m.current());
        EXPECT_EQ(m.current()->id, c.expected.id);
        // The choice is written back to the preferences, so an identifier that led nowhere is
        // replaced. In the case "a removed workspace" the preference goes from the removed id to
        // that of "newer".
        EXPECT_EQ(Preferences::lastWorkspaceID(), c.expected.id.string());
        EXPECT_EQ(analysedFolder(m), c.expected.path);
        EXPECT_EQ(m.analysis(), AnalysisState::idle());
        // Ends the lifetime of m, which refers to the fixture's model; the next pass makes its
        // own.
        model.reset();
        // Selecting touches the stored record, so after the case "remembered" the older workspace
        // would be the most recently opened one. Touching "newer" again restores the order the
        // next cases expect.
        store->touch(newer.id);
    }
}

TEST_F(AppModelTest, AddingAFolderSelectsAndAnalysesItAndADuplicateOnlyShowsAnError) {
    // The real helper, on a small project.
    AppModel& m = makeModel();
    finish(m.addWorkspace(shopFixture));
    ASSERT_EQ(m.workspaces().size(), 1u);
    EXPECT_EQ(m.current(), m.workspaces()[0]);
    EXPECT_EQ(m.current()->name, "shop");
    ASSERT_TRUE(m.workspaceGraph()) << m.analysis().message;
    EXPECT_FALSE(m.workspaceGraph()->nodes.empty());
    EXPECT_EQ(m.analysis(), AnalysisState::idle());
    EXPECT_EQ(m.banner(), std::nullopt);

    // Copies of the state before the second attempt, to compare with afterwards.
    const auto graph = m.workspaceGraph();
    const auto workspaces = m.workspaces();
    // The trailing slash gives the same folder in another spelling. The duplicate must still be
    // recognised, and the message shows the path without the slash.
    finish(m.addWorkspace(shopFixture + "/"));
    EXPECT_EQ(m.banner(), (Banner{shopFixture + " is already a workspace.", Banner::Kind::error}));
    EXPECT_EQ(m.workspaces(), workspaces);
    EXPECT_EQ(m.workspaceGraph(), graph);
}

TEST_F(AppModelTest, OneAnalysisAtATimeAndAFailureBecomesTheAnalysisState) {
    // This fake keeps its answer back until release() is called, which gives the test a stretch of
    // time in which the analysis is certainly under way.
    useFakeHelper("held-graph");
    AppModel& m = makeModel();
    finish(m.analyze());  // no workspace: nothing happens
    EXPECT_EQ(m.analysis(), AnalysisState::idle());

    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, false));
    // The state is checked without turning the event loop in between, so analyze() has to set it
    // to running before it returns.
    const auto first = m.analyze();
    EXPECT_EQ(m.analysis(), AnalysisState::running());
    // The call made during a running analysis returns a future that is already finished, so a
    // caller waiting on it does not wait for the first analysis. The state stays that of the first
    // one.
    const auto second = m.analyze();
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(m.analysis(), AnalysisState::running());
    release();
    finish(first);
    EXPECT_EQ(analysedFolder(m), shop.path);
    EXPECT_EQ(m.analysis(), AnalysisState::idle());

    // The helper's own failure text; the graph and the banner stay as they were.
    model.reset();
    useFakeHelper("fail");
    AppModel& failing = makeModel();
    finish(failing.select(shop, false));
    // An empty graph differs from no graph at all, so the comparison below shows that the failure
    // neither removed nor replaced it.
    failing.setWorkspaceGraph(lumeno::CodebaseGraph{});
    finish(failing.analyze());
    EXPECT_EQ(failing.analysis(), AnalysisState::failed("The folder is gone."));
    EXPECT_EQ(failing.workspaceGraph(), lumeno::CodebaseGraph{});
    EXPECT_EQ(failing.banner(), std::nullopt);

    // A missing Node.js is a failure of the analysis too.
    Preferences::setNodePath("/nowhere/node");
    // The running helper was started before the path changed. The restart puts a new client in its
    // place, and the next analysis has to start a process with the missing Node.js.
    finish(failing.restartHelper());
    finish(failing.analyze());
    EXPECT_EQ(failing.analysis(), AnalysisState::failed(lumeno::HelperError::nodeNotFound().what()));
}

TEST_F(AppModelTest, TheMainThreadKeepsTurningWhileAnAnalysisRuns) {
    useFakeHelper("held-graph");
    AppModel& m = makeModel();
    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, false));

    // Counts turns of the main thread's event loop: the timer can fire only when that loop gets to
    // run, so 20 ticks mean it kept running beside the analysis.
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);
    const auto analysis = m.analyze();
    // The helper holds its answer until the main thread has turned a number of times: a main
    // thread blocked by the analysis would never get there.
    ASSERT_TRUE(waitUntil([&] { return ticks >= 20; }));
    EXPECT_EQ(m.analysis(), AnalysisState::running());
    release();
    finish(analysis);
    EXPECT_EQ(analysedFolder(m), shop.path);
}

// Two selections overlap here. The first one's analysis is still held when the second begins, so
// its graph arrives for a workspace that is no longer current and must not be shown under the
// second.
TEST_F(AppModelTest, AnAnalysisThatEndsAfterASwitchIsDroppedAndTheNewWorkspaceIsAnalysed) {
    useFakeHelper("held-graph");
    AppModel& m = makeModel();
    const Workspace first = store->addDirectory(project("first"));
    const Workspace second = store->addDirectory(project("second"));
    const auto firstSelection = m.select(first, true);
    // Switching before this point could overtake the first analysis before it began, and the test
    // would then not cover a late answer.
    ASSERT_TRUE(waitUntil([&] { return m.analysis() == AnalysisState::running(); }));
    const auto secondSelection = m.select(second, true);
    release();
    finish(firstSelection);
    // Both futures are awaited, so a late graph of the first workspace has had its chance to
    // overwrite the second's before the checks.
    finish(secondSelection);
    EXPECT_EQ(m.current()->id, second.id);
    EXPECT_EQ(analysedFolder(m), second.path);
    EXPECT_EQ(m.analysis(), AnalysisState::idle());
}

TEST_F(AppModelTest, SavingOrDeletingNotesAndSavedPromptsKeepsTheGraph) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, true));
    ASSERT_EQ(analysedFolder(m), shop.path);
    // Connected after the first analysis has ended, so the counter sees just what the notes and
    // prompts cause. One more analysis would raise it by going to running and back to idle.
    int analysisChanges = 0;
    QObject::connect(&m, &AppModel::analysisChanged, [&] { ++analysisChanges; });

    const auto first = note(shop, "Stack");
    finish(m.save(first));
    ASSERT_EQ(m.notes().size(), 1u);
    EXPECT_EQ(m.notes()[0].title, "Stack");
    // Saving stamps the note anew. The comparison allows equality because the clock may give the
    // same value twice in quick succession.
    EXPECT_GE(m.notes()[0].updatedAt, first.updatedAt);
    m.setPlan(storedPlan("Add a logout button", "Add a logout button"));
    finish(m.savePrompt());
    ASSERT_EQ(m.savedPrompts().size(), 1u);
    finish(m.deleteNote(m.notes()[0]));
    EXPECT_TRUE(m.notes().empty());
    finish(m.deleteSavedPrompt(m.savedPrompts()[0]));
    EXPECT_TRUE(m.savedPrompts().empty());

    EXPECT_EQ(analysedFolder(m), shop.path);
    EXPECT_EQ(analysisChanges, 0);  // no second analysis

    // Another workspace does drop it.
    const Workspace other = store->addDirectory(project("other"));
    // Passing false selects without analysing, so the graph disappears because of the switch
    // itself and not because another one replaced it.
    finish(m.select(other, false));
    EXPECT_EQ(m.workspaceGraph(), std::nullopt);
}

TEST_F(AppModelTest, UpdatingASavedPromptTellsWhetherItWasStored) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, false));
    // Both dates are 1, far in the past, so the check for a later updatedAt proves that update()
    // stamps the prompt itself.
    lumeno::SavedPrompt saved{lumeno::UUID::random(), shop.id, "Title", "Prompt", std::nullopt, 1, 1};
    auto storing = m.update(saved);
    finish(storing);
    EXPECT_TRUE(storing.result());
    ASSERT_EQ(m.savedPrompts().size(), 1u);
    EXPECT_GT(m.savedPrompts()[0].updatedAt, 1);

    // A prompt of a workspace that is not stored breaks the store's foreign key.
    lumeno::SavedPrompt orphan{lumeno::UUID::random(), lumeno::UUID::random(), "Orphan", "", std::nullopt, 1, 1};
    // The failure comes back twice: as false in the future, for the caller that has to know, and
    // as an error banner for the user. The list keeps the one prompt stored before.
    auto failing = m.update(orphan);
    finish(failing);
    EXPECT_FALSE(failing.result());
    ASSERT_TRUE(m.banner());
    EXPECT_EQ(m.banner()->kind, Banner::Kind::error);
    EXPECT_EQ(m.savedPrompts().size(), 1u);
}

TEST_F(AppModelTest, RenamingToBlanksKeepsTheNameAndRefreshesTheSelection) {
    AppModel& m = makeModel();
    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.reloadWorkspaces());
    finish(m.select(shop, false));
    // Selecting touched the stored record; the selection still holds the one it was given.
    ASSERT_NE(m.current(), store->workspace(shop.id));

    // A name of blanks is not stored, yet the selection is still read again from the store. That
    // is why it now equals the record touched by the selection.
    finish(m.rename(*m.current(), " \n\t "));
    EXPECT_EQ(m.current(), store->workspace(shop.id));
    EXPECT_EQ(m.current()->name, "shop");
    // Blanks around a real name are trimmed, and the new name has to reach both the selection and
    // the list.
    finish(m.rename(*m.current(), "  Shop front "));
    EXPECT_EQ(m.current()->name, "Shop front");
    EXPECT_EQ(m.workspaces()[0].name, "Shop front");
}

TEST_F(AppModelTest, RemovingWorkspaces) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    const Workspace a = store->addDirectory(project("a"));
    const Workspace b = store->addDirectory(project("b"));
    const Workspace c = store->addDirectory(project("c"));
    // Puts b ahead of a in the order of opening, so that b is the expected successor once c is
    // removed.
    store->touch(b.id);
    finish(m.reloadWorkspaces());
    finish(m.select(c, true));
    store->save(note(c, "Kept"));
    // The note went straight into the store, behind the model's back, so the model has to read it
    // in.
    finish(m.reloadWorkspaceData());

    // Not the selected one: the selection, its notes and its graph stay.
    finish(m.remove(a));
    EXPECT_EQ(m.banner(), (Banner{"Removed a from Quibo. The folder itself was not touched.", Banner::Kind::info}));
    EXPECT_EQ(m.current()->id, c.id);
    EXPECT_EQ(m.notes().size(), 1u);
    EXPECT_EQ(analysedFolder(m), c.path);
    EXPECT_TRUE(std::filesystem::exists(a.path));

    // The selected one: the most recently opened of the rest is selected, without an analysis.
    finish(m.remove(c));
    EXPECT_EQ(m.banner(), (Banner{"Removed c from Quibo. The folder itself was not touched.", Banner::Kind::info}));
    EXPECT_EQ(m.current()->id, b.id);
    EXPECT_TRUE(m.notes().empty());
    EXPECT_EQ(m.workspaceGraph(), std::nullopt);
    EXPECT_EQ(m.analysis(), AnalysisState::idle());

    // The last one.
    m.setSavedPrompts({lumeno::SavedPrompt{}});
    finish(m.remove(b));
    EXPECT_EQ(m.current(), std::nullopt);
    EXPECT_TRUE(m.workspaces().empty() && m.notes().empty() && m.savedPrompts().empty());
    EXPECT_EQ(m.workspaceGraph(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(b.path));
}

TEST_F(AppModelTest, SavingAPromptNeedsAWorkspaceAndAPlanAndCutsTheTitleByCharacters) {
    AppModel& m = makeModel();
    // Without a workspace the search has nowhere to look, so it hands back a finished future with
    // an empty result.
    const auto nothing = m.searchSaved("");
    ASSERT_TRUE(nothing.isFinished());
    EXPECT_TRUE(nothing.result().empty());
    // 100 user-perceived characters, each of several bytes or code points.
    std::string intent;
    // Even steps add a flag made of two code points, odd steps an "e" with a combining accent.
    // That gives 50 characters, and with the 50 letters that follow 100, so the cut at 60 keeps
    // all the composed ones and ten letters. A cut by bytes or code points would end earlier.
    for (int i = 0; i < 50; ++i) intent += i % 2 ? "e\u0301" : "\U0001F1E9\U0001F1EA";
    intent += std::string(50, 'x');
    m.setPlan(storedPlan("Add a logout button", intent));
    finish(m.savePrompt());
    EXPECT_EQ(m.banner(), (Banner{"Choose a workspace to save prompts.", Banner::Kind::warning}));

    const Workspace shop = store->addDirectory(project("shop"));
    // Selecting a workspace drops the plan set before it, so the next savePrompt() has a workspace
    // but nothing to save and gives the same warning.
    finish(m.select(shop, false));
    finish(m.savePrompt());
    EXPECT_EQ(m.banner(), (Banner{"Choose a workspace to save prompts.", Banner::Kind::warning}));
    EXPECT_TRUE(store->savedPrompts(shop.id, "").empty());

    const auto plan = storedPlan("Add a logout button", intent);
    m.setPlan(plan);
    finish(m.savePrompt());
    EXPECT_EQ(m.banner(), (Banner{"Saved.", Banner::Kind::info}));
    ASSERT_EQ(m.savedPrompts().size(), 1u);
    const auto saved = m.savedPrompts()[0];
    EXPECT_EQ(lumeno::text::length(saved.title), 60u);
    EXPECT_EQ(saved.title, lumeno::text::prefix(intent, 60));
    EXPECT_EQ(saved.prompt, plan.optimizedPrompt);
    EXPECT_EQ(saved.planID, plan.id);

    // A title given by the caller is stored as it is, blanks included. The new prompt is found at
    // index 0, ahead of the one saved earlier.
    finish(m.savePrompt("  As typed "));
    EXPECT_EQ(m.savedPrompts()[0].title, "  As typed ");

    auto found = m.searchSaved("typed");
    finish(found);
    ASSERT_EQ(found.result().size(), 1u);
    EXPECT_EQ(found.result()[0].title, "  As typed ");
}

TEST_F(AppModelTest, TheNotificationSwitchAsksOnlyWhenTurnedOn) {
    AppModel& m = makeModel();
    // The last four fields are what must follow from the first three: the answer, how often
    // permission was requested, and the banner.
    struct Case {
        bool wanted;
        bool serviceRuns;
        bool allowed;
        NotificationPermission result;
        int requests;
        std::optional<Banner> banner;
    };
    const Banner refused{"Allow Quibo notifications in your desktop's settings to receive completion alerts.",
                         Banner::Kind::warning};
    const Banner noService{"No notification service answered, so completion alerts cannot be shown. Start your "
                           "desktop's notification service, then turn them on again in Settings.",
                           Banner::Kind::warning};
    // Turning the switch off asks nobody and reports granted, even with no service running. All
    // cases share one model and its preferences, so the refused case starts with the switch stored
    // as on and must turn it off.
    const Case cases[] = {
        {false, true, true, NotificationPermission::granted, 0, std::nullopt},
        {true, true, true, NotificationPermission::granted, 1, std::nullopt},
        {true, true, false, NotificationPermission::refused, 1, refused},
        {true, false, false, NotificationPermission::noService, 1, noService},
        {false, false, false, NotificationPermission::granted, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " service " + std::to_string(c.serviceRuns) + " allowed " +
                     std::to_string(c.allowed));
        notificationServiceRuns = c.serviceRuns;
        notificationsAllowed = c.allowed;
        authorizationRequests = 0;
        // A banner outlasts the call that set it. Uncleared, the warning of the fourth case would
        // still stand in the last one, which expects none.
        m.setBanner(std::nullopt);
        auto answer = m.setCompletionNotificationsEnabled(c.wanted);
        finish(answer);
        EXPECT_EQ(answer.result(), c.result);
        EXPECT_EQ(authorizationRequests, c.requests);
        // On is stored only when it was wanted, a service answered and permission was given; a
        // failed attempt leaves the preference off.
        EXPECT_EQ(Preferences::completionNotificationsEnabled(), c.wanted && c.serviceRuns && c.allowed);
        EXPECT_EQ(m.banner(), c.banner);
    }
}

// A flood of connections or a low limit can leave the program no free descriptor at quit:
// stopping the helper then must still finish, and not fail for want of one.
TEST_F(AppModelTest, StoppingTheHelperAtQuitNeedsNoFreeDescriptor) {
    useFakeHelper("graph");
    AppModel& m = makeModel();
    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, false));
    finish(m.analyze());
    ASSERT_TRUE(m.helper()->isRunning());

    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // A new descriptor takes the lowest free number: with the limit there, none is left.
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = before;
    // The limit is one above the highest number allowed. If the lowest free descriptor is 17, a
    // limit of 17 permits 0 to 16, which are all taken, so the next open fails. Only the soft
    // limit is lowered, which lets the process raise it again.
    none.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const auto stopping = m.stopHelper();
    // The outcome is kept and not asserted here, because a failed ASSERT leaves the test at once
    // and the lowered limit would stay in force for the whole process.
    const bool finished = waitFor(stopping);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(finished) << "stopping the helper did not finish";
    // waitForFinished() rethrows an exception stored in the future. It is not const, hence the
    // copy, which shares the state of the original.
    EXPECT_NO_THROW(QFuture<void>(stopping).waitForFinished());
    EXPECT_FALSE(m.helper()->isRunning());
    // An analysis after the quit fails at once instead of starting the helper again.
    finish(m.analyze());
    EXPECT_EQ(m.analysis(), AnalysisState::failed(lumeno::HelperError::exited(0).what()));
    EXPECT_FALSE(m.helper()->isRunning());
}

TEST_F(AppModelTest, RestartingTheHelperFailsTheRunningAnalysisAndStoppingWaitsForTheProcess) {
    useFakeHelper("held-graph");
    AppModel& m = makeModel();
    const Workspace shop = store->addDirectory(project("shop"));
    finish(m.select(shop, false));
    const auto oldHelper = m.helper();
    const auto analysis = m.analyze();
    // The greeting shows that the process is up, so the restart really ends a running helper. The
    // fake is not released in this test, so the analysis can end only through the restart.
    ASSERT_TRUE(waitUntil([&] { return oldHelper->hello().has_value(); }));

    finish(m.restartHelper());
    EXPECT_NE(m.helper(), oldHelper);
    finish(analysis);
    EXPECT_EQ(m.analysis(), AnalysisState::failed(lumeno::HelperError::exited(0).what()));

    // The new client starts its own helper; stopping it at quit waits until that process is gone.
    useFakeHelper("graph");
    finish(m.analyze());
    ASSERT_EQ(analysedFolder(m), shop.path);
    // The fake helper reports its process id in the version field, which gives the test a handle
    // on the process itself.
    const pid_t pid = std::stoi(m.helper()->hello()->helperVersion);
    EXPECT_EQ(::kill(pid, 0), 0);
    finish(m.stopHelper());
    // Signal 0 delivers nothing and just tests whether the process exists. A process that has
    // ended but was not waited for still exists in this sense, so -1 means it was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_FALSE(m.helper()->isRunning());
}
