// Workspaces, their analysis, notes and saved prompts, the prompt history, the helper's restart
// and the notification switch.

#include "ViewModels/AppModel.hpp"

#include "Services/CompletionNotificationService.hpp"
#include "Text/Text.hpp"
#include "ViewModels/Preferences.hpp"

namespace quibo {

namespace {

constexpr std::int64_t historyLimit = 100;
constexpr std::size_t savedTitleLength = 60;

}  // namespace

QFuture<void> AppModel::load() { return asFuture(loadTask()); }
QFuture<void> AppModel::reloadWorkspaces() { return asFuture(reloadWorkspacesTask()); }
QFuture<void> AppModel::reloadPromptHistory(const std::string& query) { return asFuture(reloadPromptHistoryTask(query)); }
QFuture<void> AppModel::select(const lumeno::Workspace& workspace, bool scanIfNeeded) {
    return asFuture(selectTask(workspace, scanIfNeeded));
}
QFuture<void> AppModel::addWorkspace(const std::filesystem::path& folder) { return asFuture(addWorkspaceTask(folder)); }
QFuture<void> AppModel::reloadWorkspaceData() { return asFuture(reloadWorkspaceDataTask()); }
QFuture<void> AppModel::analyze() { return asFuture(analyzeTask()); }
QFuture<void> AppModel::rename(const lumeno::Workspace& workspace, const std::string& name) {
    return asFuture(renameTask(workspace, name));
}
QFuture<void> AppModel::remove(const lumeno::Workspace& workspace) { return asFuture(removeTask(workspace)); }
QFuture<std::optional<lumeno::WorkspaceContents>> AppModel::contents(const lumeno::Workspace& workspace) {
    return asFuture(contentsTask(workspace));
}
QFuture<bool> AppModel::save(const lumeno::Note& note) { return asFuture(saveTask(note)); }
QFuture<void> AppModel::deleteNote(const lumeno::Note& note) { return asFuture(deleteNoteTask(note)); }
QFuture<std::vector<lumeno::Note>> AppModel::searchNotes(const std::string& query) { return asFuture(searchNotesTask(query)); }
QFuture<void> AppModel::savePrompt(std::optional<std::string> title) { return asFuture(savePromptTask(std::move(title))); }
QFuture<bool> AppModel::update(const lumeno::SavedPrompt& savedPrompt) { return asFuture(updateTask(savedPrompt)); }
QFuture<void> AppModel::deleteSavedPrompt(const lumeno::SavedPrompt& savedPrompt) {
    return asFuture(deleteSavedPromptTask(savedPrompt));
}
QFuture<std::vector<lumeno::SavedPrompt>> AppModel::searchSaved(const std::string& query) {
    return asFuture(searchSavedTask(query));
}
QFuture<void> AppModel::restartHelper() { return asFuture(restartHelperTask()); }
QFuture<void> AppModel::stopHelper() { return asFuture(stopHelperTask()); }
QFuture<NotificationPermission> AppModel::setCompletionNotificationsEnabled(bool enabled) {
    return asFuture(setCompletionNotificationsEnabledTask(enabled));
}

// MARK: - Loading

QCoro::Task<> AppModel::loadTask() {
    co_await reloadWorkspacesTask();
    co_await reloadPromptHistoryTask("");
    if (workspaces_.empty()) co_return;
    const auto remembered = Preferences::lastWorkspaceID();
    const auto rememberedID = remembered ? lumeno::UUID::parse(*remembered) : std::nullopt;
    auto chosen = workspaces_.front();
    for (const auto& workspace : workspaces_)
        if (rememberedID && workspace.id == *rememberedID) {
            chosen = workspace;
            break;
        }
    co_await selectTask(chosen, true);
}

QCoro::Task<> AppModel::reloadWorkspacesTask() {
    try {
        auto reading = onStore([](lumeno::WorkspaceStore& store) { return store.workspaces(); });
        setWorkspaces(co_await std::move(reading));
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
}

QCoro::Task<> AppModel::reloadPromptHistoryTask(std::string query) {
    try {
        auto reading = onStore([query](lumeno::WorkspaceStore& store) { return store.recentPlans(query, historyLimit); });
        setPromptHistory(co_await std::move(reading));
    } catch (const std::exception& error) {
        show(std::string("Could not load prompt history: ") + error.what(), Banner::Kind::error);
    }
}

// MARK: - Selection

QCoro::Task<> AppModel::selectTask(lumeno::Workspace workspace, bool scanIfNeeded) {
    setCurrent(workspace);
    // A graph belongs to the workspace it was analysed from; only a change of workspace drops it.
    if (graphWorkspaceID_ && *graphWorkspaceID_ != workspace.id) setGraph(std::nullopt, std::nullopt);
    Preferences::setLastWorkspaceID(workspace.id.string());
    setPlan(std::nullopt);
    setRoute(Route::compose);
    try {
        auto touching = onStore([id = workspace.id](lumeno::WorkspaceStore& store) { store.touch(id); });
        co_await std::move(touching);
    } catch (const std::exception&) {
        // Only the order of the workspace menu depends on it.
    }
    co_await reloadWorkspaceDataTask();
    if (scanIfNeeded && !*workspaceGraph_) co_await analyzeTask();
}

QCoro::Task<> AppModel::addWorkspaceTask(std::filesystem::path folder) {
    lumeno::Workspace workspace;
    try {
        auto adding = onStore([folder](lumeno::WorkspaceStore& store) { return store.addDirectory(folder); });
        workspace = co_await std::move(adding);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
        co_return;
    }
    co_await reloadWorkspacesTask();
    co_await selectTask(workspace, true);
}

QCoro::Task<> AppModel::reloadWorkspaceDataTask() {
    if (!current_) co_return;
    const lumeno::UUID id = current_->id;
    // An answer for a workspace that is no longer selected is dropped: the next reload, queued
    // behind it, brings the selected one's.
    const auto stillSelected = [this, id] { return current_ && current_->id == id; };
    try {
        auto readingNotes = onStore([id](lumeno::WorkspaceStore& store) { return store.notes(id, ""); });
        auto notes = co_await std::move(readingNotes);
        if (!stillSelected()) co_return;
        setNotes(std::move(notes));
        auto readingSaved = onStore([id](lumeno::WorkspaceStore& store) { return store.savedPrompts(id, ""); });
        auto savedPrompts = co_await std::move(readingSaved);
        if (!stillSelected()) co_return;
        setSavedPrompts(std::move(savedPrompts));
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
}

// MARK: - Analysis

QCoro::Task<> AppModel::analyzeTask() {
    for (;;) {
        if (!current_) co_return;
        if (analysis_.kind != AnalysisState::Kind::running) break;
        // One analysis at a time. When it runs for another workspace than the selected one,
        // the selected one's analysis follows it; otherwise there is nothing more to do.
        if (!analysisWorkspaceID_ || *analysisWorkspaceID_ == current_->id) co_return;
        co_await onMainThread(gate_, analysisEnded_);
    }
    const lumeno::Workspace workspace = *current_;
    QPromise<void> ended;
    ended.start();
    analysisEnded_ = ended.future();
    analysisWorkspaceID_ = workspace.id;
    setAnalysis(AnalysisState::running());
    // The analysis keeps its own client and analyzer: a restart meanwhile replaces the model's,
    // and the old client lives until this request has ended.
    try {
        auto analysing = onWorker(analysisWorker_, gate_, [helper = helper_, analyzer = analyzer_, workspace] {
            return analyzer->analyze(workspace);
        });
        auto outcome = co_await std::move(analysing);
        if (current_ && current_->id == workspace.id) setGraph(std::move(outcome.graph), workspace.id);
        setAnalysis(AnalysisState::idle());
    } catch (const std::exception& error) {
        // A failure of a workspace that is no longer selected says nothing about the selected one.
        if (current_ && current_->id == workspace.id) setAnalysis(AnalysisState::failed(error.what()));
        else setAnalysis(AnalysisState::idle());
    }
    analysisWorkspaceID_.reset();
    ended.finish();
}

// MARK: - Renaming and removing

QCoro::Task<> AppModel::renameTask(lumeno::Workspace workspace, std::string name) {
    try {
        auto renaming = onStore([id = workspace.id, name](lumeno::WorkspaceStore& store) { store.rename(id, name); });
        co_await std::move(renaming);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
    co_await reloadWorkspacesTask();
    if (current_ && current_->id == workspace.id) {
        std::optional<lumeno::Workspace> reloaded;
        for (const auto& entry : workspaces_)
            if (entry.id == workspace.id) reloaded = entry;
        setCurrent(reloaded);
    }
}

QCoro::Task<> AppModel::removeTask(lumeno::Workspace workspace) {
    try {
        auto removing = onStore([id = workspace.id](lumeno::WorkspaceStore& store) { store.remove(id); });
        co_await std::move(removing);
        show("Removed " + workspace.name + " from Quibo. The folder itself was not touched.", Banner::Kind::info);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
    co_await reloadWorkspacesTask();
    if (!current_ || current_->id != workspace.id) co_return;
    setCurrent(std::nullopt);
    if (!workspaces_.empty()) {
        co_await selectTask(workspaces_.front(), false);
    } else {
        setNotes({});
        setSavedPrompts({});
        setGraph(std::nullopt, std::nullopt);
    }
}

QCoro::Task<std::optional<lumeno::WorkspaceContents>> AppModel::contentsTask(lumeno::Workspace workspace) {
    try {
        auto counting = onStore([id = workspace.id](lumeno::WorkspaceStore& store) { return store.contents(id); });
        co_return co_await std::move(counting);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// MARK: - Notes and saved prompts

QCoro::Task<bool> AppModel::saveTask(lumeno::Note note) {
    note.updatedAt = lumeno::now();
    bool stored = true;
    try {
        auto saving = onStore([note](lumeno::WorkspaceStore& store) { store.save(note); });
        co_await std::move(saving);
    } catch (const std::exception& error) {
        stored = false;
        // The store's words say what failed; the user also needs to know that nothing is lost.
        std::string text = error.what();
        if (!text.ends_with('.')) text += '.';
        show(text + " The note is kept in the editor.", Banner::Kind::error);
    }
    co_await reloadWorkspaceDataTask();
    co_return stored;
}

QCoro::Task<> AppModel::deleteNoteTask(lumeno::Note note) {
    try {
        auto deleting = onStore([id = note.id](lumeno::WorkspaceStore& store) { store.deleteNote(id); });
        co_await std::move(deleting);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
    co_await reloadWorkspaceDataTask();
}

QCoro::Task<std::vector<lumeno::Note>> AppModel::searchNotesTask(std::string query) {
    if (!current_) co_return {};
    try {
        auto searching = onStore([id = current_->id, query](lumeno::WorkspaceStore& store) { return store.notes(id, query); });
        co_return co_await std::move(searching);
    } catch (const std::exception&) {
        co_return {};
    }
}

QCoro::Task<> AppModel::savePromptTask(std::optional<std::string> title) {
    if (!current_ || !plan_) {
        show("Choose a workspace to save prompts.", Banner::Kind::warning);
        co_return;
    }
    const lumeno::Date now = lumeno::now();
    lumeno::SavedPrompt savedPrompt{
        lumeno::UUID::random(),
        current_->id,
        title ? *title : lumeno::text::prefix(plan_->intent, savedTitleLength),
        plan_->optimizedPrompt,
        plan_->id,
        now,
        now,
    };
    try {
        auto saving = onStore([savedPrompt](lumeno::WorkspaceStore& store) { store.save(savedPrompt); });
        co_await std::move(saving);
        show("Saved.", Banner::Kind::info);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
    co_await reloadWorkspaceDataTask();
}

QCoro::Task<bool> AppModel::updateTask(lumeno::SavedPrompt savedPrompt) {
    savedPrompt.updatedAt = lumeno::now();
    bool stored = true;
    try {
        auto saving = onStore([savedPrompt](lumeno::WorkspaceStore& store) { store.save(savedPrompt); });
        co_await std::move(saving);
    } catch (const std::exception& error) {
        stored = false;
        show(error.what(), Banner::Kind::error);
    }
    co_await reloadWorkspaceDataTask();
    co_return stored;
}

QCoro::Task<> AppModel::deleteSavedPromptTask(lumeno::SavedPrompt savedPrompt) {
    try {
        auto deleting = onStore([id = savedPrompt.id](lumeno::WorkspaceStore& store) { store.deleteSavedPrompt(id); });
        co_await std::move(deleting);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
    co_await reloadWorkspaceDataTask();
}

QCoro::Task<std::vector<lumeno::SavedPrompt>> AppModel::searchSavedTask(std::string query) {
    if (!current_) co_return {};
    try {
        auto searching =
            onStore([id = current_->id, query](lumeno::WorkspaceStore& store) { return store.savedPrompts(id, query); });
        co_return co_await std::move(searching);
    } catch (const std::exception&) {
        co_return {};
    }
}

// MARK: - The helper

QCoro::Task<> AppModel::restartHelperTask() {
    auto oldHelper = helper_;
    auto oldAnalyzer = analyzer_;
    auto stopping = onWorker(helperWorker_, gate_, [oldHelper] { oldHelper->stop(); });
    co_await std::move(stopping);
    replaceHelper();
    // The last owner of a client waits for its process when it lets go: never this thread.
    helperWorker_.post([oldAnalyzer = std::move(oldAnalyzer), oldHelper = std::move(oldHelper)]() mutable {
        oldAnalyzer.reset();
        oldHelper.reset();
    });
}

QCoro::Task<> AppModel::stopHelperTask() {
    // The client stays, closed: a new one would need descriptors and threads that the quit may
    // not get (a flood of connections can leave none), and nothing would use it. Stopped here
    // at once, so that its grace period runs from now whatever the worker still has to do; an
    // analysis that was about to start the helper fails instead.
    helper_->stop();
    auto closing = onWorker(helperWorker_, gate_, [helper = helper_] { helper->close(); });
    co_await std::move(closing);
    // An analysis still holds the closed client; it ends at once, and lets go of it off the
    // main thread.
    while (analysisWorkspaceID_) co_await onMainThread(gate_, analysisEnded_);
}

// MARK: - Notifications

QCoro::Task<NotificationPermission> AppModel::setCompletionNotificationsEnabledTask(bool enabled) {
    if (!enabled) {
        Preferences::setCompletionNotificationsEnabled(false);
        co_return NotificationPermission::granted;
    }
    const NotificationPermission answer = co_await onMainThread(gate_, notifier_.requestAuthorization());
    Preferences::setCompletionNotificationsEnabled(answer == NotificationPermission::granted);
    if (answer == NotificationPermission::refused)
        show(CompletionNotificationService::permissionRefusedWarning, Banner::Kind::warning);
    else if (answer == NotificationPermission::noService)
        show(CompletionNotificationService::noServiceWarning, Banner::Kind::warning);
    co_return answer;
}

}  // namespace quibo
