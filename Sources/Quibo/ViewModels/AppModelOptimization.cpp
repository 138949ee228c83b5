// The optimization flow: the clarification gate with its remembered outcomes, the plan cache,
// the run on the pipeline, its storage, history and banners, re-optimization, the moves between
// history, saved prompts and the composer, copying and dictated transcripts.

#include "ViewModels/AppModel.hpp"

#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "PromptEngineering/RequirementChecklist.hpp"
#include "PromptEngineering/TranscriptCleaner.hpp"
#include "Services/Inference/LocalModelManager.hpp"
#include "Text/Text.hpp"
#include "ViewModels/Preferences.hpp"
#include "Workspace/ContextRetriever.hpp"

namespace quibo {

namespace {

const char* const reusedPlanText = "Reused the plan from an identical earlier request.";

// The same words are the same request, whatever the workspace, mode or agent.
std::string resolutionKey(std::string_view requestText) {
    return lumeno::text::lower(lumeno::text::trimWhitespaceAndNewlines(requestText));
}

bool isCancellation(const lumeno::LLMError& error) {
    return error.kind() == lumeno::LLMError::Kind::cancelled;
}

}  // namespace

QFuture<void> AppModel::optimize(bool regenerate) { return asFuture(optimizeTask(regenerate)); }
QFuture<void> AppModel::continueClarification() { return asFuture(continueClarificationTask()); }
QFuture<void> AppModel::skipClarification() { return asFuture(skipClarificationTask()); }

QFuture<void> AppModel::reoptimizeAddingContext(const std::string& detail) {
    if (!plan_) return QtFuture::makeReadyFuture();
    const std::string trimmed = lumeno::text::trimWhitespaceAndNewlines(detail);
    if (trimmed.empty()) {
        show("Add the detail you remembered first.", Banner::Kind::warning);
        return QtFuture::makeReadyFuture();
    }
    RunRequest request;
    request.text = plan_->originalPrompt + "\n\nAdditional context from you:\n" + trimmed;
    request.regenerate = true;
    request.previousOptimizedPrompt = plan_->optimizedPrompt;
    request.previousConfirmedRequirements = plan_->confirmedRequirements;
    request.revisionOf = plan_->id;
    return asFuture(performOptimization(std::move(request)));
}

// MARK: - Remembered clarifications

std::optional<AppModel::ClarificationResolution> AppModel::rememberedResolution(const std::string& requestText) {
    const auto found = clarificationResolutions_.find(resolutionKey(requestText));
    if (found == clarificationResolutions_.end()) return std::nullopt;
    found->second.lastUse = ++resolutionUses_;
    return found->second.resolution;
}

void AppModel::remember(const std::string& requestText, ClarificationResolution resolution) {
    clarificationResolutions_[resolutionKey(requestText)] = {std::move(resolution), ++resolutionUses_};
    // A long session must not grow this without bound: the least recently used outcome goes.
    if (clarificationResolutions_.size() <= rememberedClarifications) return;
    auto oldest = clarificationResolutions_.begin();
    for (auto it = clarificationResolutions_.begin(); it != clarificationResolutions_.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    clarificationResolutions_.erase(oldest);
}

// MARK: - Entry and the clarification gate

QCoro::Task<> AppModel::optimizeTask(bool regenerate) {
    const std::uint64_t call = ++optimizeCalls_;
    const std::string text = lumeno::text::trimWhitespaceAndNewlines(input_);
    if (text.empty()) {
        show(lumeno::PromptError::emptyInput().what(), Banner::Kind::warning);
        co_return;
    }
    RunRequest request;
    request.text = text;
    request.regenerate = regenerate;
    if (auto resolution = rememberedResolution(text)) {
        request.answers = std::move(resolution->answers);
        request.unanswered = std::move(resolution->unanswered);
    } else if (!regenerate && Preferences::askForMissingInformation()) {
        // Drawing the context reads the whole graph, which takes far longer than a frame on a
        // large workspace: the gate works on its own worker, over the workspace as it is now.
        auto asking = onWorker(gateWorker_, gate_,
                               [text, workspaceName = current_ ? current_->name : std::string(), graph = workspaceGraph_,
                                notes = notes_] {
                                   const lumeno::RequestAnalysis analysis(text);
                                   const auto context =
                                       lumeno::ContextRetriever::retrieve(analysis, workspaceName, *graph, notes);
                                   return lumeno::RequirementChecklist::gaps(analysis, context);
                               });
        auto gaps = co_await std::move(asking);
        // A newer Optimize has taken over: its own gate or run decides what shows.
        if (call != optimizeCalls_) co_return;
        if (!gaps.empty()) {
            setClarification(ClarificationState{text, std::move(gaps), {}});
            co_return;
        }
    }
    co_await performOptimization(std::move(request));
}

QCoro::Task<> AppModel::continueClarificationTask() {
    if (!clarification_) co_return;
    const ClarificationState state = *clarification_;
    ClarificationResolution resolution;
    for (const auto& gap : state.gaps) {
        const auto typed = state.answers.find(gap.id);
        const std::string answer =
            typed == state.answers.end() ? "" : lumeno::text::trimWhitespaceAndNewlines(typed->second);
        if (answer.empty()) resolution.unanswered.push_back(gap.question);
        else resolution.answers.push_back({gap.id, gap.question, answer});
    }
    remember(state.requestText, resolution);
    setClarification(std::nullopt);
    co_await persistClarificationAnswers(resolution.answers,
                                         state.gaps.empty() ? std::nullopt : std::optional(state.gaps.front().taskType));
    RunRequest request;
    request.text = state.requestText;
    request.answers = std::move(resolution.answers);
    request.unanswered = std::move(resolution.unanswered);
    co_await performOptimization(std::move(request));
}

QCoro::Task<> AppModel::skipClarificationTask() {
    if (!clarification_) co_return;
    const ClarificationState state = *clarification_;
    ClarificationResolution resolution;
    for (const auto& gap : state.gaps) resolution.unanswered.push_back(gap.question);
    remember(state.requestText, resolution);
    setClarification(std::nullopt);
    RunRequest request;
    request.text = state.requestText;
    request.unanswered = std::move(resolution.unanswered);
    co_await performOptimization(std::move(request));
}

void AppModel::cancelClarification() {
    if (!clarification_) return;
    ClarificationResolution resolution;
    for (const auto& gap : clarification_->gaps) resolution.unanswered.push_back(gap.question);
    remember(clarification_->requestText, std::move(resolution));
    setClarification(std::nullopt);
}

QCoro::Task<> AppModel::persistClarificationAnswers(std::vector<lumeno::PromptAnswer> answers,
                                                    std::optional<lumeno::TaskType> taskType) {
    if (!current_ || answers.empty()) co_return;
    std::vector<std::string> blocks;
    for (const auto& answer : answers) blocks.push_back("### " + answer.question + "\n\n" + answer.answer);
    const lumeno::Date now = lumeno::now();
    const lumeno::Note note{
        lumeno::UUID::random(),
        current_->id,
        "Prompt clarifications · " + lumeno::rawValue(taskType.value_or(lumeno::TaskType::other)),
        lumeno::text::join(blocks, "\n\n"),
        true,
        now,
        now,
    };
    try {
        auto saving = onStore([note](lumeno::WorkspaceStore& store) { store.save(note); });
        co_await std::move(saving);
        auto reading = onStore([id = note.workspaceID](lumeno::WorkspaceStore& store) { return store.notes(id, ""); });
        auto notes = co_await std::move(reading);
        if (current_ && current_->id == note.workspaceID) setNotes(std::move(notes));
        show("Clarification answers saved as a workspace note.", Banner::Kind::info);
    } catch (const std::exception& error) {
        show(std::string("Could not save clarification answers: ") + error.what(), Banner::Kind::error);
    }
}

// MARK: - The run

QCoro::Task<> AppModel::performOptimization(RunRequest request) {
    if (isOptimizing_) co_return;
    setOptimizing(true);
    setBanner(std::nullopt);

    // Everything the run reads is taken now: later edits of the composer, the mode or the
    // workspace do not reach it. The input holds its own copy of the graph, made on the run's
    // worker: a large graph takes a while to copy.
    auto optimizer = std::make_shared<const lumeno::PromptOptimizer>(providerFactory_());
    auto building = onWorker(runWorker_, gate_,
                             [request, mode = mode_, techniques = customTechniques_, workspace = current_,
                              graph = workspaceGraph_, notes = notes_, limit = Preferences::iterationLimit()] {
                                 return std::make_shared<const lumeno::PromptOptimizer::Input>(
                                     request.text, mode, techniques, workspace, *graph, notes, limit, request.answers,
                                     request.unanswered, request.previousOptimizedPrompt,
                                     request.previousConfirmedRequirements, request.revisionOf);
                             });
    const std::string composerAtStart = input_;
    const lumeno::CancellationToken cancellation;
    runCancellation_ = cancellation;

    // What the user typed into the composer while the run went on is theirs to keep.
    const auto showRequestInComposer = [&] {
        if (input_ == composerAtStart) setInput(request.text);
    };
    const auto finish = [&] {
        setRoute(Route::result);
        if (Preferences::completionNotificationsEnabled()) notifier_.sendCompletion();
    };
    // A Cancel that comes while no model works still ends the run as cancelled.
    const auto endIfCancelled = [cancellation] {
        if (cancellation.isCancelled()) throw lumeno::LLMError::cancelled();
    };

    try {
        const auto input = co_await std::move(building);
        if (!request.regenerate) {
            // Keying reads the whole request as the run does, and is cancelled as the run is.
            auto keying = onWorker(runWorker_, gate_,
                                   [optimizer, input, cancellation] { return optimizer->cacheKey(*input, cancellation); });
            const std::string cacheKey = co_await std::move(keying);
            auto lookingUp = onStore([cacheKey](lumeno::WorkspaceStore& store) { return store.cachedPlan(cacheKey); });
            const auto cached = co_await std::move(lookingUp);
            endIfCancelled();
            // Only a plan the model made is worth reusing; a locally built one may be bettered now.
            if (cached && cached->provider == LocalModelManager::mainModelID) {
                setPlan(*cached);
                showRequestInComposer();
                show(reusedPlanText, Banner::Kind::info);
                finish();
                setOptimizing(false);
                co_return;
            }
        }

        runInFlight_->store(true);
        auto running = onWorker(runWorker_, gate_, [optimizer, input, cancellation, inFlight = runInFlight_] {
            struct Landing {
                std::atomic<bool>& inFlight;
                ~Landing() { inFlight = false; }
            } landing{*inFlight};
            auto plan = optimizer->optimize(*input, cancellation);
            if (cancellation.isCancelled()) throw lumeno::LLMError::cancelled();
            return plan;
        });
        auto plan = co_await std::move(running);
        auto saving = onStore([plan](lumeno::WorkspaceStore& store) { store.save(plan); });
        co_await std::move(saving);

        setPlan(plan);
        showRequestInComposer();
        co_await reloadPromptHistoryTask("");
        if (!plan.notices.empty()) show(plan.notices.front(), Banner::Kind::warning);
        finish();
    } catch (const lumeno::LLMError& error) {
        if (!isCancellation(error)) show(error.what(), Banner::Kind::error);
    } catch (const std::exception& error) {
        show(error.what(), Banner::Kind::error);
    }
    setOptimizing(false);
}

void AppModel::cancelOptimization() {
    if (!isOptimizing_) return;
    runCancellation_.cancel();
    // Only the generation stops: a model download started in Settings goes on.
    localModel_->cancelGeneration();
    fastModel_->cancelGeneration();
}

// MARK: - Moving requests and plans

void AppModel::openHistoryResult(const lumeno::PromptPlan& plan) {
    setInput(plan.originalPrompt);
    setPlan(plan);
    setRoute(Route::result);
}

void AppModel::reuseHistoryRequest(const lumeno::PromptPlan& plan) {
    setInput(plan.originalPrompt);
    setPlan(std::nullopt);
    setClarification(std::nullopt);
    setRoute(Route::compose);
}

void AppModel::reuse(const lumeno::SavedPrompt& savedPrompt) {
    setInput(savedPrompt.prompt);
    setPlan(std::nullopt);
    setRoute(Route::compose);
}

void AppModel::copy(const std::string& text) {
    clipboardWriter_(text);
    show("Copied.", Banner::Kind::info);
}

// MARK: - Dictation

void AppModel::receiveTranscript(const std::string& transcript) {
    const VoiceMode voiceMode = Preferences::voiceMode();
    const std::string text =
        voiceMode == VoiceMode::transcribe ? transcript : lumeno::TranscriptCleaner::clean(transcript);
    if (input_.empty()) {
        setInput(text);
    } else {
        const bool separated = input_.back() == ' ' || input_.back() == '\n';
        setInput(input_ + (separated ? "" : " ") + text);
    }
    setRoute(Route::compose);
    onExpand_();
    if (voiceMode == VoiceMode::optimize)
        QMetaObject::invokeMethod(this, [this] { optimize(false); }, Qt::QueuedConnection);
}

}  // namespace quibo
