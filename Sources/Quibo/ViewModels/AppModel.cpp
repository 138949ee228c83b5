#include "ViewModels/AppModel.hpp"

#include "Services/CompletionNotificationService.hpp"
#include "Services/Inference/LocalLLMProvider.hpp"
#include "Services/Inference/LocalModelManager.hpp"
#include "ViewModels/Preferences.hpp"
#include "ViewModels/VoiceController.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace quibo {

// MARK: - Life

AppModel::AppModel(lumeno::WorkspaceStore& store, QObject* parent)
    : QObject(parent),
      mode_(Preferences::mode()),
      customTechniques_(Preferences::customTechniques()),
      agentID_(Preferences::agentID()),
      store_(store) {
    voice_ = std::make_unique<VoiceController>();
    localModel_ = std::make_unique<LocalModelManager>(LocalModelManager::mainModelID);
    completionNotifications_ = std::make_unique<CompletionNotificationService>();
    fastModel_ = std::make_unique<LocalModelManager>(LocalModelManager::fastModelID);

    notifier_ = {
        [this] { return completionNotifications_->requestAuthorization(); },
        [this] { completionNotifications_->sendCompletion(); },
    };
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, this, std::move(action));
    };
    providerFactory_ = [this] { return std::make_shared<LocalLLMProvider>(localModel_.get(), fastModel_.get()); };

    replaceHelper();

    voice_->setOnTranscript([this](const std::string& transcript) {
        QMetaObject::invokeMethod(this, [this, transcript] { receiveTranscript(transcript); });
    });
}

AppModel::~AppModel() {
    // Nothing of this model may run once it goes: coroutines still waiting are never resumed.
    gate_->open = false;
    runCancellation_.cancel();
    localModel_->cancelGeneration();
    fastModel_->cancelGeneration();
    // A pending analysis fails at once, so its worker can end.
    helper_->stop();
    // A generation hands its answer over on this thread, so the run's worker is waited for with
    // the event loop turning.
    if (runInFlight_->load()) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!runInFlight_->load()) loop.quit();
        });
        poll.start(10);
        loop.exec();
    }
}

void AppModel::replaceHelper() {
    const std::string nodePath = Preferences::nodePath();
    helper_ = std::make_shared<lumeno::HelperClient>(nodePath.empty() ? std::nullopt : std::optional(nodePath),
                                                     std::nullopt, helperIdleTimeout);
    analyzer_ = std::make_shared<lumeno::WorkspaceAnalyzer>(*helper_);
}

// MARK: - Fields

void AppModel::setExpanded(bool expanded) {
    if (expanded == isExpanded_) return;
    isExpanded_ = expanded;
    Q_EMIT expandedChanged();
}

void AppModel::setPanelContentEnabled(bool enabled) {
    if (enabled == panelContentEnabled_) return;
    panelContentEnabled_ = enabled;
    Q_EMIT panelContentEnabledChanged();
}

void AppModel::setRoute(Route route) {
    if (route == route_) return;
    route_ = route;
    Q_EMIT routeChanged();
    layoutChanged();
}

void AppModel::setWorkspaces(std::vector<lumeno::Workspace> workspaces) {
    if (workspaces == workspaces_) return;
    workspaces_ = std::move(workspaces);
    Q_EMIT workspacesChanged();
}

void AppModel::setCurrent(std::optional<lumeno::Workspace> workspace) {
    if (workspace == current_) return;
    current_ = std::move(workspace);
    Q_EMIT currentChanged();
}

void AppModel::setNotes(std::vector<lumeno::Note> notes) {
    if (notes == notes_) return;
    notes_ = std::move(notes);
    Q_EMIT notesChanged();
}

void AppModel::setSavedPrompts(std::vector<lumeno::SavedPrompt> savedPrompts) {
    if (savedPrompts == savedPrompts_) return;
    savedPrompts_ = std::move(savedPrompts);
    Q_EMIT savedPromptsChanged();
}

void AppModel::setPromptHistory(std::vector<lumeno::PromptPlan> plans) {
    if (plans == promptHistory_) return;
    promptHistory_ = std::move(plans);
    Q_EMIT promptHistoryChanged();
}

void AppModel::setWorkspaceGraph(std::optional<lumeno::CodebaseGraph> graph) {
    setGraph(std::move(graph), current_ ? std::optional(current_->id) : std::nullopt);
}

void AppModel::setGraph(std::optional<lumeno::CodebaseGraph> graph, std::optional<lumeno::UUID> workspaceID) {
    graphWorkspaceID_ = graph ? workspaceID : std::nullopt;
    if (graph == *workspaceGraph_) return;
    workspaceGraph_ = std::make_shared<const std::optional<lumeno::CodebaseGraph>>(std::move(graph));
    Q_EMIT workspaceGraphChanged();
}

void AppModel::setAnalysis(AnalysisState analysis) {
    if (analysis == analysis_) return;
    analysis_ = std::move(analysis);
    Q_EMIT analysisChanged();
}

void AppModel::setInput(std::string input) {
    const bool emptinessFlips = input.empty() != input_.empty();
    if (input == input_) return;
    input_ = std::move(input);
    Q_EMIT inputChanged();
    if (emptinessFlips) layoutChanged();
}

void AppModel::setMode(lumeno::PromptMode mode) {
    const bool changed = mode != mode_;
    mode_ = mode;
    // Written at every assignment, an unchanged one too: the file holds what the user last chose.
    Preferences::setMode(mode);
    if (changed) Q_EMIT modeChanged();
}

void AppModel::setCustomTechniques(std::set<lumeno::PromptTechnique> techniques) {
    const bool changed = techniques != customTechniques_;
    customTechniques_ = std::move(techniques);
    Preferences::setCustomTechniques(customTechniques_);
    if (changed) Q_EMIT customTechniquesChanged();
}

void AppModel::setPlan(std::optional<lumeno::PromptPlan> plan) {
    if (plan == plan_) return;
    plan_ = std::move(plan);
    Q_EMIT planChanged();
}

void AppModel::setOptimizing(bool optimizing) {
    if (optimizing == isOptimizing_) return;
    isOptimizing_ = optimizing;
    Q_EMIT optimizingChanged();
}

void AppModel::setClarification(std::optional<ClarificationState> clarification) {
    const bool changed = clarification != clarification_;
    clarification_ = std::move(clarification);
    if (changed) Q_EMIT clarificationChanged();
    // Every assignment, also of none over none: the panel's height follows the questions.
    layoutChanged();
}

void AppModel::setClarificationAnswer(const std::string& gapID, std::string answer) {
    if (!clarification_) return;
    auto& stored = clarification_->answers[gapID];
    const bool changed = stored != answer;
    stored = std::move(answer);
    if (changed) Q_EMIT clarificationChanged();
    layoutChanged();
}

void AppModel::setAgentID(std::string agentID) {
    const bool changed = agentID != agentID_;
    agentID_ = std::move(agentID);
    Preferences::setAgentID(agentID_);
    if (changed) Q_EMIT agentIDChanged();
}

void AppModel::setBanner(std::optional<Banner> banner) {
    ++bannerSerial_;
    if (banner == banner_) return;
    banner_ = std::move(banner);
    Q_EMIT bannerChanged();
}

void AppModel::layoutChanged() {
    onLayoutChange_();
}

// MARK: - Callbacks and stand-ins

void AppModel::setOnExpand(std::function<void()> callback) { onExpand_ = std::move(callback); }
void AppModel::setOnCollapse(std::function<void()> callback) { onCollapse_ = std::move(callback); }
void AppModel::setOnLayoutChange(std::function<void()> callback) { onLayoutChange_ = std::move(callback); }
void AppModel::setClipboardWriter(std::function<void(const std::string&)> writer) { clipboardWriter_ = std::move(writer); }
void AppModel::setNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
void AppModel::setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }
void AppModel::setProviderFactory(ProviderFactory factory) { providerFactory_ = std::move(factory); }

// MARK: - Banners

void AppModel::show(const std::string& text, Banner::Kind kind) {
    setBanner(Banner{text, kind});
    if (kind != Banner::Kind::info) return;
    // Clears this banner only: a later one, even with the same text, gets its own 4 seconds.
    scheduler_(infoBannerDuration, [this, serial = bannerSerial_] {
        if (banner_ && bannerSerial_ == serial) setBanner(std::nullopt);
    });
}

}  // namespace quibo
