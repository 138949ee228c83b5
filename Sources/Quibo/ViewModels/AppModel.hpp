#pragma once

// The application's state: the one object that every screen, the shell and the settings window
// observe and call. It lives on the main thread from launch to quit, over the workspace store
// the shell opened.
//
// How the screens use it:
// - Read a field through its getter and follow it through its change signal (`route()` and
//   `routeChanged()`); a signal is sent when the value changed.
// - Bind a control by calling the field's setter (`setInput`, `setRoute`, `setMode`,
//   `setCustomTechniques`, `setAgentID`, `setClarificationAnswer` for a typed answer,
//   `setBanner(std::nullopt)` from the banner's dismiss button). Some setters have side effects
//   that the screens rely on: a changed route, the composer turning empty or non-empty and every
//   clarification change call `onLayoutChange`; mode, techniques and agent are written to the
//   preferences at every assignment.
// - Run an operation. Those that wait for the store, the helper or a model return a QFuture
//   that finishes on the main thread once the model's fields are updated; none of them fails:
//   a failure becomes a banner, the failed analysis state or an empty result. The screens may
//   ignore the future; tests and the shell wait on it.
// - The shell installs `onExpand`, `onCollapse` and the clipboard writer; the panel controller
//   installs `onLayoutChange`. The shell connects `completionNotifications().activated()` to
//   expanding the panel, follows `voice()` for the dictation state, writes `shortcutBindings()`
//   as the desktop answers for the global shortcuts, and awaits `stopHelper()` at quit.
//
// Nothing here blocks the main thread: store calls go through one first-in-first-out worker,
// analyses and optimizations run on workers of their own, and results come back to the main
// thread before any field changes.

#include "Models/CodebaseGraph.hpp"
#include "Models/WorkspaceRecords.hpp"
#include "PromptEngineering/CancellationToken.hpp"
#include "PromptEngineering/LLMProvider.hpp"
#include "PromptEngineering/RequirementGap.hpp"
#include "PromptPlan.hpp"
#include "PromptTypes.hpp"
#include "Services/NotificationPermission.hpp"
#include "Services/SerialWorker.hpp"
#include "ViewModels/ShortcutBindings.hpp"
#include "Workspace/HelperClient.hpp"
#include "Workspace/WorkspaceAnalyzer.hpp"
#include "WorkspaceStore.hpp"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quibo {

class CompletionNotificationService;
class LocalModelManager;
class VoiceController;

class AppModel : public QObject {
    Q_OBJECT

public:
    // The page of the expanded panel.
    enum class Route { compose, result, history, notes, saved };

    struct AnalysisState {
        enum class Kind { idle, running, failed };
        Kind kind = Kind::idle;
        std::string message;  // of `failed`

        static AnalysisState idle() { return {}; }
        static AnalysisState running() { return {Kind::running, {}}; }
        static AnalysisState failed(std::string message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const AnalysisState&) const = default;
    };

    // The one message line of the panel. Only info banners clear themselves, after 4 seconds.
    struct Banner {
        enum class Kind { info, warning, error };
        std::string text;
        Kind kind = Kind::info;
        bool operator==(const Banner&) const = default;
    };

    // The clarification questions the composer shows, with the answers typed so far.
    struct ClarificationState {
        // The trimmed request the questions are about.
        std::string requestText;
        std::vector<lumeno::RequirementGap> gaps;
        // By gap id.
        std::map<std::string, std::string> answers;
        bool operator==(const ClarificationState&) const = default;
    };

    // How the model reaches the completion notifications: `completionNotifications()` unless
    // replaced (tests replace it, so the model runs without a session bus).
    struct Notifier {
        std::function<QFuture<NotificationPermission>()> requestAuthorization;
        std::function<void()> sendCompletion;
    };
    // Runs `action` on the main thread once `delay` has passed: a timer, unless a test replaces it.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;
    // The planning model of each run: the local provider over the two model managers, unless a
    // test replaces it. Called on the main thread; the provider is used on a worker.
    using ProviderFactory = std::function<std::shared_ptr<lumeno::LLMProvider>()>;

    static constexpr std::chrono::seconds helperIdleTimeout{90};
    static constexpr std::chrono::milliseconds infoBannerDuration{4000};
    // Remembered clarification outcomes; the least recently used ones go first.
    static constexpr std::size_t rememberedClarifications = 300;

    // The store must outlive the model. Creating the model starts no work.
    explicit AppModel(lumeno::WorkspaceStore& store, QObject* parent = nullptr);
    ~AppModel() override;

    // --- Observable fields ---

    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool expanded);
    bool panelContentEnabled() const { return panelContentEnabled_; }
    void setPanelContentEnabled(bool enabled);
    Route route() const { return route_; }
    void setRoute(Route route);
    const std::vector<lumeno::Workspace>& workspaces() const { return workspaces_; }
    void setWorkspaces(std::vector<lumeno::Workspace> workspaces);
    // The selected workspace.
    const std::optional<lumeno::Workspace>& current() const { return current_; }
    void setCurrent(std::optional<lumeno::Workspace> workspace);
    // Notes and saved prompts of the selected workspace.
    const std::vector<lumeno::Note>& notes() const { return notes_; }
    void setNotes(std::vector<lumeno::Note> notes);
    const std::vector<lumeno::SavedPrompt>& savedPrompts() const { return savedPrompts_; }
    void setSavedPrompts(std::vector<lumeno::SavedPrompt> savedPrompts);
    const std::vector<lumeno::PromptPlan>& promptHistory() const { return promptHistory_; }
    void setPromptHistory(std::vector<lumeno::PromptPlan> plans);
    // The analysed graph of the selected workspace; held in memory only.
    const std::optional<lumeno::CodebaseGraph>& workspaceGraph() const { return *workspaceGraph_; }
    // Assigns the graph as the selected workspace's.
    void setWorkspaceGraph(std::optional<lumeno::CodebaseGraph> graph);
    const AnalysisState& analysis() const { return analysis_; }
    void setAnalysis(AnalysisState analysis);
    // The composer's request text.
    const std::string& input() const { return input_; }
    void setInput(std::string input);
    lumeno::PromptMode mode() const { return mode_; }
    void setMode(lumeno::PromptMode mode);
    const std::set<lumeno::PromptTechnique>& customTechniques() const { return customTechniques_; }
    void setCustomTechniques(std::set<lumeno::PromptTechnique> techniques);
    // The plan on the result page; the result page writes its edits of the prompt back here.
    const std::optional<lumeno::PromptPlan>& plan() const { return plan_; }
    void setPlan(std::optional<lumeno::PromptPlan> plan);
    bool isOptimizing() const { return isOptimizing_; }
    void setOptimizing(bool optimizing);
    const std::optional<ClarificationState>& clarification() const { return clarification_; }
    void setClarification(std::optional<ClarificationState> clarification);
    // An answer typed into the pending questions; nothing without pending questions.
    void setClarificationAnswer(const std::string& gapID, std::string answer);
    // The target coding agent.
    const std::string& agentID() const { return agentID_; }
    void setAgentID(std::string agentID);
    const std::optional<Banner>& banner() const { return banner_; }
    void setBanner(std::optional<Banner> banner);

    // --- Constant parts ---

    VoiceController& voice() { return *voice_; }
    const VoiceController& voice() const { return *voice_; }
    LocalModelManager& localModel() { return *localModel_; }
    const LocalModelManager& localModel() const { return *localModel_; }
    LocalModelManager& fastModel() { return *fastModel_; }
    const LocalModelManager& fastModel() const { return *fastModel_; }
    CompletionNotificationService& completionNotifications() { return *completionNotifications_; }
    ShortcutBindings& shortcutBindings() { return shortcutBindings_; }
    const ShortcutBindings& shortcutBindings() const { return shortcutBindings_; }
    // Blocking: for worker threads only.
    lumeno::WorkspaceStore& store() { return store_; }
    // The current helper client; replaced by restartHelper(). Blocking: for worker threads only.
    std::shared_ptr<lumeno::HelperClient> helper() const { return helper_; }

    // --- Callbacks ---

    const std::function<void()>& onExpand() const { return onExpand_; }
    void setOnExpand(std::function<void()> callback);
    const std::function<void()>& onCollapse() const { return onCollapse_; }
    void setOnCollapse(std::function<void()> callback);
    const std::function<void()>& onLayoutChange() const { return onLayoutChange_; }
    void setOnLayoutChange(std::function<void()> callback);
    // Puts a text on the clipboard; installed by the shell (the model itself has no clipboard).
    void setClipboardWriter(std::function<void(const std::string&)> writer);

    void setNotifier(Notifier notifier);
    void setScheduler(Scheduler scheduler);
    void setProviderFactory(ProviderFactory factory);

    // --- Banners ---

    // Replaces the banner; an info banner clears itself after 4 seconds unless another banner
    // was shown or it was dismissed meanwhile.
    void show(const std::string& text, Banner::Kind kind);

    // --- The optimization flow ---

    // The composer's Optimize (false) and the result page's Regenerate (true, which skips the
    // clarification questions and the plan cache).
    QFuture<void> optimize(bool regenerate = false);
    QFuture<void> continueClarification();
    QFuture<void> skipClarification();
    // The composer's Back and Escape: closes the questions without running.
    void cancelClarification();
    // The result page's "add context": runs the shown plan's request again with the detail.
    QFuture<void> reoptimizeAddingContext(const std::string& detail);
    // Cancel, while an optimization runs: stops its generation; a model download goes on.
    void cancelOptimization();
    void openHistoryResult(const lumeno::PromptPlan& plan);
    void reuseHistoryRequest(const lumeno::PromptPlan& plan);
    void reuse(const lumeno::SavedPrompt& savedPrompt);
    void copy(const std::string& text);
    // A finished dictation, from the dictation controller's callback.
    void receiveTranscript(const std::string& transcript);

    // --- Workspaces, analysis and the library ---

    // At launch: the workspaces, the history, and the last-used workspace selected and analysed.
    QFuture<void> load();
    QFuture<void> reloadWorkspaces();
    QFuture<void> reloadPromptHistory(const std::string& query);
    QFuture<void> select(const lumeno::Workspace& workspace, bool scanIfNeeded);
    QFuture<void> addWorkspace(const std::filesystem::path& folder);
    QFuture<void> reloadWorkspaceData();
    QFuture<void> analyze();
    QFuture<void> rename(const lumeno::Workspace& workspace, const std::string& name);
    QFuture<void> remove(const lumeno::Workspace& workspace);
    // What remove() would delete with the workspace, counted by the store; none when the store
    // cannot say (no banner: the question before removing asks without the counts then).
    QFuture<std::optional<lumeno::WorkspaceContents>> contents(const lumeno::Workspace& workspace);
    // True once stored; a failure also shows its error banner.
    QFuture<bool> save(const lumeno::Note& note);
    QFuture<void> deleteNote(const lumeno::Note& note);
    QFuture<std::vector<lumeno::Note>> searchNotes(const std::string& query);
    // The shown plan's prompt, saved in the selected workspace; without a title, the first 60
    // characters of the plan's intent.
    QFuture<void> savePrompt(std::optional<std::string> title = std::nullopt);
    // True once stored; a failure also shows its error banner. The saved-prompt sheet stays
    // open on false, so the user's edits are not lost.
    QFuture<bool> update(const lumeno::SavedPrompt& savedPrompt);
    QFuture<void> deleteSavedPrompt(const lumeno::SavedPrompt& savedPrompt);
    QFuture<std::vector<lumeno::SavedPrompt>> searchSaved(const std::string& query);
    // Stops the helper and replaces its client with one made from the stored Node.js path.
    QFuture<void> restartHelper();
    // At quit: stops the helper for good and finishes once its process has ended; from then on
    // an analysis fails at once instead of starting the helper again.
    QFuture<void> stopHelper();
    // The desktop's answer; granted when turning them off. A refusal and a missing notification
    // service each show their own warning banner, and leave notifications off.
    QFuture<NotificationPermission> setCompletionNotificationsEnabled(bool enabled);

Q_SIGNALS:
    void expandedChanged();
    void panelContentEnabledChanged();
    void routeChanged();
    void workspacesChanged();
    void currentChanged();
    void notesChanged();
    void savedPromptsChanged();
    void promptHistoryChanged();
    void workspaceGraphChanged();
    void analysisChanged();
    void inputChanged();
    void modeChanged();
    void customTechniquesChanged();
    void planChanged();
    void optimizingChanged();
    void clarificationChanged();
    void agentIDChanged();
    void bannerChanged();

private:
    struct ClarificationResolution {
        std::vector<lumeno::PromptAnswer> answers;
        std::vector<std::string> unanswered;
    };
    struct RememberedResolution {
        ClarificationResolution resolution;
        std::uint64_t lastUse = 0;
    };
    struct RunRequest {
        std::string text;
        std::vector<lumeno::PromptAnswer> answers;
        std::vector<std::string> unanswered;
        bool regenerate = false;
        std::optional<std::string> previousOptimizedPrompt;
        std::vector<std::string> previousConfirmedRequirements;
        std::optional<lumeno::UUID> revisionOf;
    };

    // Runs `work(store)` on the store's worker and resumes on the main thread.
    template <typename Work>
    auto onStore(Work work) {
        return onWorker(storeWorker_, gate_, [store = &store_, work = std::move(work)]() mutable { return work(*store); });
    }

    void setGraph(std::optional<lumeno::CodebaseGraph> graph, std::optional<lumeno::UUID> workspaceID);
    void layoutChanged();
    void replaceHelper();

    std::optional<ClarificationResolution> rememberedResolution(const std::string& requestText);
    void remember(const std::string& requestText, ClarificationResolution resolution);

    QCoro::Task<> optimizeTask(bool regenerate);
    QCoro::Task<> continueClarificationTask();
    QCoro::Task<> skipClarificationTask();
    QCoro::Task<> performOptimization(RunRequest request);
    QCoro::Task<> persistClarificationAnswers(std::vector<lumeno::PromptAnswer> answers,
                                              std::optional<lumeno::TaskType> taskType);

    QCoro::Task<> loadTask();
    QCoro::Task<> reloadWorkspacesTask();
    QCoro::Task<> reloadPromptHistoryTask(std::string query);
    QCoro::Task<> selectTask(lumeno::Workspace workspace, bool scanIfNeeded);
    QCoro::Task<> addWorkspaceTask(std::filesystem::path folder);
    QCoro::Task<> reloadWorkspaceDataTask();
    QCoro::Task<> analyzeTask();
    QCoro::Task<> renameTask(lumeno::Workspace workspace, std::string name);
    QCoro::Task<> removeTask(lumeno::Workspace workspace);
    QCoro::Task<std::optional<lumeno::WorkspaceContents>> contentsTask(lumeno::Workspace workspace);
    QCoro::Task<bool> saveTask(lumeno::Note note);
    QCoro::Task<> deleteNoteTask(lumeno::Note note);
    QCoro::Task<std::vector<lumeno::Note>> searchNotesTask(std::string query);
    QCoro::Task<> savePromptTask(std::optional<std::string> title);
    QCoro::Task<bool> updateTask(lumeno::SavedPrompt savedPrompt);
    QCoro::Task<> deleteSavedPromptTask(lumeno::SavedPrompt savedPrompt);
    QCoro::Task<std::vector<lumeno::SavedPrompt>> searchSavedTask(std::string query);
    QCoro::Task<> restartHelperTask();
    QCoro::Task<> stopHelperTask();
    QCoro::Task<NotificationPermission> setCompletionNotificationsEnabledTask(bool enabled);

    bool isExpanded_ = false;
    bool panelContentEnabled_ = true;
    Route route_ = Route::compose;
    std::vector<lumeno::Workspace> workspaces_;
    std::optional<lumeno::Workspace> current_;
    std::vector<lumeno::Note> notes_;
    std::vector<lumeno::SavedPrompt> savedPrompts_;
    std::vector<lumeno::PromptPlan> promptHistory_;
    // Shared, never changed in place: the clarification gate and a run read it on their workers
    // without copying a large graph on the main thread, and a new graph replaces the whole.
    std::shared_ptr<const std::optional<lumeno::CodebaseGraph>> workspaceGraph_ =
        std::make_shared<const std::optional<lumeno::CodebaseGraph>>();
    // The workspace the graph was analysed from: a graph never outlives a change of workspace.
    std::optional<lumeno::UUID> graphWorkspaceID_;
    AnalysisState analysis_;
    std::string input_;
    lumeno::PromptMode mode_;
    std::set<lumeno::PromptTechnique> customTechniques_;
    std::optional<lumeno::PromptPlan> plan_;
    bool isOptimizing_ = false;
    std::optional<ClarificationState> clarification_;
    std::map<std::string, RememberedResolution> clarificationResolutions_;
    std::uint64_t resolutionUses_ = 0;
    // Counts Optimize calls: the questions an older call's gate works out are dropped once a
    // newer call has come.
    std::uint64_t optimizeCalls_ = 0;
    std::string agentID_;
    std::optional<Banner> banner_;
    // Counts banner assignments, so that a dismissal timer clears only the banner it was set for.
    std::uint64_t bannerSerial_ = 0;

    std::function<void()> onExpand_ = [] {};
    std::function<void()> onCollapse_ = [] {};
    std::function<void()> onLayoutChange_ = [] {};
    std::function<void(const std::string&)> clipboardWriter_ = [](const std::string&) {};
    Notifier notifier_;
    Scheduler scheduler_;
    ProviderFactory providerFactory_;

    lumeno::WorkspaceStore& store_;
    std::unique_ptr<VoiceController> voice_;
    std::unique_ptr<LocalModelManager> localModel_;
    std::unique_ptr<CompletionNotificationService> completionNotifications_;
    std::unique_ptr<LocalModelManager> fastModel_;
    ShortcutBindings shortcutBindings_;
    // Shared with the analyses in flight, so a restart leaves the old client alive until they end.
    std::shared_ptr<lumeno::HelperClient> helper_;
    std::shared_ptr<lumeno::WorkspaceAnalyzer> analyzer_;

    // The running analysis: for which workspace, and when it ends.
    std::optional<lumeno::UUID> analysisWorkspaceID_;
    QFuture<void> analysisEnded_;
    // The running optimization's own cancellation, and whether its worker still works.
    lumeno::CancellationToken runCancellation_;
    std::shared_ptr<std::atomic<bool>> runInFlight_ = std::make_shared<std::atomic<bool>>(false);

    std::shared_ptr<ResumeGate> gate_ = std::make_shared<ResumeGate>();
    // Declared last, so they stop first: nothing they run outlives what it uses.
    SerialWorker storeWorker_;
    SerialWorker analysisWorker_;
    SerialWorker helperWorker_;
    SerialWorker runWorker_;
    // The clarification gate's: it never waits behind a run, an analysis or the store.
    SerialWorker gateWorker_;
};

}  // namespace quibo
