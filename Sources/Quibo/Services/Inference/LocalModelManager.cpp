/*
 * Public calls and state changes stay on the manager's own thread, while downloads, loads and
 * generations run on workers started by runInBackground and return their results through post. The
 * members need no lock, because workers use copies captured beforehand and change members only
 * inside posted functions. A generation goes from generate to startGeneration, through
 * ensureLoaded when no session is in memory, then to runGeneration and finishGeneration, which
 * starts the next in the queue. The shared pointers also serve as identities: a posted result
 * compares its own with the member to learn whether it is still current.
 */
#include "Services/Inference/LocalModelManager.hpp"

#include "PromptEngineering/LLMProvider.hpp"
#include "PromptEngineering/ModelOutput.hpp"
#include "Services/FileIdentity.hpp"
#include "Services/HubDownload.hpp"
#include "Text/Util.hpp"
#include "Workspace/AppPaths.hpp"

#include <QPromise>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace quibo {

// Incremented just before use, so the first number given is 1; cancelled and failed generations
// take none.
int LocalModelManager::generationCounter_ = 0;

// One install, shared by operation_ and the worker's functions, so the token and promise stay
// valid after operation_ is reset.
struct LocalModelManager::Operation {
    lumeno::CancellationToken cancellation;
    QPromise<void> promise;
};

// One load and the callers that wait for it; they are called in order of arrival with the same
// error, null on success.
struct LocalModelManager::Load {
    std::vector<std::function<void(std::exception_ptr)>> waiters;
};

struct LocalModelManager::Generation {
    std::string prompt;
    int maxTokens = 0;
    lumeno::CancellationToken cancellation;
    QPromise<std::string> promise;
    // True while no generating worker exists for this call, which lets cancelGeneration end it at
    // once.
    bool waitingForLoad = false;
    // Guards the promise, which may be given a result or an exception only once.
    bool finished = false;
    double loadTime = 0;
};

// Filled by the worker and read only by the function it posts afterwards, so the two threads never
// use it at the same time.
struct LocalModelManager::GenerationOutcome {
    std::string text;
    Metrics metrics;
    std::optional<std::string> failure;
};

namespace {

bool isHidden(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

bool isModelFile(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    // symlink_status does not follow links, so a link to a valid model has the type symlink and is
    // refused here.
    if (entry.symlink_status(error).type() != std::filesystem::file_type::regular || error) return false;
    if (entry.path().extension() != ".gguf" || isHidden(entry.path())) return false;
    char magic[4] = {};
    std::ifstream in(entry.path(), std::ios::binary);
    // A file shorter than four bytes fails the read, so the comparison never sees a partly filled
    // buffer.
    return in.read(magic, 4) && std::string_view(magic, 4) == "GGUF";
}

// The model file of a folder: the known file name when it is valid, else the first valid
// ".gguf" file found, in name order, skipping hidden entries.
std::optional<std::filesystem::path> findModelFile(const std::filesystem::path& folder,
                                                   const std::optional<std::string>& preferred) {
    std::error_code error;
    if (preferred) {
        const std::filesystem::directory_entry entry(folder / *preferred, error);
        if (!error && isModelFile(entry)) return entry.path();
    }
    // With the error code, a folder that does not exist means "no model" rather than an exception.
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) return std::nullopt;
    std::optional<std::filesystem::path> found;
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) return found;
        if (isHidden(it->path())) {
            // Without this the walk would enter the hidden folder and accept a file such as
            // ".cache/model.gguf", whose own name is not hidden.
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        // Directory order is unspecified, so the smallest path is kept: "b.gguf" met first gives
        // way to "a.gguf" met later.
        if (isModelFile(*it) && (!found || it->path() < *found)) found = it->path();
    }
    return found;
}

// Rethrows the exception to reach its message. The pointer must not be null, so callers test it
// first.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

constexpr double downloadShare = 0.9;  // of the install's progress; loading takes the rest

}  // namespace

// MARK: - Values

namespace {

struct KnownModel {
    std::string_view id;
    const char* fileName;
    // The most its file may be when the hub gives no size: the published file (2.5 GB and
    // 1.3 GB) and about half as much again, room for a re-quantized upload of the same model,
    // while a body that never ends stops there.
    std::uint64_t maximumSize;
};

// An id outside this table can still be loaded from disk, but install() cannot download it. The
// bounds are 4 GiB and 2 GiB; the ull suffix matters, as 4 << 30 does not fit in an int.
constexpr KnownModel knownModels[] = {
    {LocalModelManager::mainModelID, "Qwen3-4B-Q4_K_M.gguf", 4ull << 30},
    {LocalModelManager::fastModelID, "Qwen3-1.7B-Q4_K_M.gguf", 2ull << 30},
};

// The pointer leads into the constant table and stays valid for the whole run; null means an
// unknown id.
const KnownModel* knownModel(const std::string& modelID) {
    for (const auto& model : knownModels)
        if (model.id == modelID) return &model;
    return nullptr;
}

}  // namespace

std::optional<std::string> LocalModelManager::modelFileName(const std::string& modelID) {
    const auto* model = knownModel(modelID);
    if (!model) return std::nullopt;
    return model->fileName;
}

std::optional<std::uint64_t> LocalModelManager::maximumFileSize(const std::string& modelID) {
    const auto* model = knownModel(modelID);
    if (!model) return std::nullopt;
    return model->maximumSize;
}

std::string LocalModelManager::State::title() const {
    switch (kind) {
    // The percentage is cut, not rounded: 0.999 shows as 99%, and 100% appears only when progress
    // reaches 1.
    case Kind::loading: return "Preparing model · " + std::to_string(static_cast<long long>(std::trunc(progress * 100))) + "%";
    case Kind::failed: return message;
    case Kind::notInstalled: return "Not downloaded";
    case Kind::ready: return "Ready on this computer";
    case Kind::generating: return "Generating locally";
    }
    return {};
}

// The finite test comes first because clamp would let NaN through. Infinity also gives 0, while
// 1.7 gives 1 and -0.2 gives 0.
double LocalModelManager::progressFraction(double reported) {
    if (!std::isfinite(reported)) return 0;
    return std::clamp(reported, 0.0, 1.0);
}

// MARK: - Life

LocalModelManager::LocalModelManager(std::string modelID, QObject* parent)
    : LocalModelManager(std::move(modelID), lumeno::AppPaths::resourcesDirectory(), parent) {}

LocalModelManager::LocalModelManager(std::string modelID, std::optional<std::filesystem::path> resourcesDirectory,
                                     QObject* parent)
    : QObject(parent), modelID_(std::move(modelID)), resourcesDirectory_(std::move(resourcesDirectory)) {}

LocalModelManager::~LocalModelManager() {
    // Every worker stops at its next check, and is waited for here, so none outlives the
    // manager it reports to.
    shutdown_.cancel();
    if (operation_) operation_->cancellation.cancel();
    if (generation_) generation_->cancellation.cancel();
    for (auto& generation : waitingGenerations_) generation->cancellation.cancel();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    // Qt drops calls still queued for a destroyed object, so the workers' last results never
    // arrive. Calls still open are ended here, after the joins, when no worker uses them any more.
    auto endWithCancellation = [](const std::shared_ptr<Generation>& generation) {
        if (!generation || generation->finished) return;
        generation->promise.setException(std::make_exception_ptr(lumeno::LLMError::cancelled()));
        generation->promise.finish();
    };
    endWithCancellation(generation_);
    for (auto& generation : waitingGenerations_) endWithCancellation(generation);
    // Finished without an exception, since install() reports its outcome through the state alone.
    if (operation_) operation_->promise.finish();
}

// Starts a thread that removes its own entry when done. `work` must let no exception out, as one
// leaving a thread function ends the program.
void LocalModelManager::runInBackground(std::function<void()> work) {
    // The empty entry gives the thread an iterator to capture before it starts. A list keeps that
    // iterator valid while other workers come and go.
    workers_.emplace_back();
    const auto worker = std::prev(workers_.end());
    *worker = std::thread([this, worker, work = std::move(work)] {
        work();
        // Posted last, so it runs after the results this work posted.
        post([this, worker] {
            // A thread cannot join itself, so the manager's thread does it. Being queued, this
            // also runs after the assignment that started the thread, however short the work was.
            worker->join();
            workers_.erase(worker);
        });
    });
}

// Queues the function for the manager's thread. It needs that thread's event loop, and functions
// posted by one worker run in the order they were posted.
template <typename Function>
void LocalModelManager::post(Function function) {
    QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
}

void LocalModelManager::setState(State state) {
    // Equal states emit nothing, so repeated progress reports of the same value cause no signal.
    if (state == state_) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

// No value means that no install is running, which differs from 0, an install that has just begun.
void LocalModelManager::setDownloadProgress(std::optional<double> progress) {
    if (progress == downloadProgress_) return;
    downloadProgress_ = progress;
    Q_EMIT downloadProgressChanged();
}

// MARK: - Folders

std::filesystem::path LocalModelManager::modelRepository() const {
    return lumeno::AppPaths::modelDirectory(modelID_);
}

std::optional<std::filesystem::path> LocalModelManager::bundledModelRepository() const {
    if (!resourcesDirectory_) return std::nullopt;
    // The id holds a slash, so it adds two folder levels, the publisher's and the model's.
    return *resourcesDirectory_ / "Models" / "models" / modelID_;
}

bool LocalModelManager::isBundled() const {
    const auto folder = bundledModelRepository();
    return folder && isValidModelDirectory(*folder);
}

std::optional<std::filesystem::path> LocalModelManager::availableModelRepository() const {
    const auto found = availableModelRepository(lumeno::AppPaths::supportDirectory(), resourcesDirectory_, modelID_);
    // The downloaded copy that llama.cpp refused does not count until a new file replaces it.
    if (!refused_ || found != modelRepository()) return found;
    const auto file = findModelFile(*found, modelFileName(modelID_));
    // A new file at the same path has another identity, so a fresh download counts again without
    // refused_ being cleared.
    if (!file || *file != refused_->file || FileIdentity::of(*file) != refused_->identity) return found;
    // The search above stops at the first valid folder, so a shipped copy hidden behind the
    // refused one must be looked for separately.
    const auto shipped = bundledModelRepository();
    if (shipped && isValidModelDirectory(*shipped)) return shipped;
    return std::nullopt;
}

std::optional<std::filesystem::path> LocalModelManager::availableModelRepository(
    const std::filesystem::path& supportDirectory, const std::optional<std::filesystem::path>& bundleResources,
    const std::string& modelID) {
    std::vector<std::filesystem::path> candidates{supportDirectory / "Models" / "models" / modelID};
    if (bundleResources) candidates.push_back(*bundleResources / "Models" / "models" / modelID);
    // A folder without a valid file is passed over, so an interrupted download does not hide a
    // shipped copy.
    for (const auto& candidate : candidates)
        if (isValidModelDirectory(candidate)) return candidate;
    return std::nullopt;
}

// No file name is asked for, so a folder whose model has another name than the table's also
// counts; findModelFile falls back to the same search.
bool LocalModelManager::isValidModelDirectory(const std::filesystem::path& directory) {
    return findModelFile(directory, std::nullopt).has_value();
}

// MARK: - Install and load

QFuture<void> LocalModelManager::install() {
    if (operation_) return QtFuture::makeReadyFuture();
    setDownloadProgress(0.0);
    setState(State::loading(0));
    auto operation = std::make_shared<Operation>();
    operation->promise.start();
    operation_ = operation;

    // Looked up before the worker starts, because the answer depends on refused_, which belongs to
    // the manager's thread.
    const auto folder = availableModelRepository();
    const auto fileName = modelFileName(modelID_);
    runInBackground([this, operation, folder, fileName, destination = modelRepository(), id = modelID_] {
        auto report = [this, operation](double fraction) {
            post([this, operation, fraction] {
                // A report from an operation that is no longer current must not overwrite the
                // newer state.
                if (operation_ != operation) return;
                const double shown = progressFraction(fraction);
                setDownloadProgress(shown);
                setState(State::loading(shown));
            });
        };
        std::shared_ptr<LlamaSession> session;
        std::optional<std::string> failure;
        std::optional<RefusedFile> refused;
        bool cancelled = false;
        try {
            std::filesystem::path file;
            const bool downloading = !folder;
            if (folder) {
                file = *findModelFile(*folder, fileName);
            } else {
                if (!fileName) throw DownloadError("No download is known for the model " + id + ".");
                file = destination / *fileName;
                // The size bound can be dereferenced because it comes from the same table entry as
                // the file name just checked.
                HubDownload::download(HubDownload::fileURL(id, *fileName), file, *maximumFileSize(id),
                                      [&](double fraction) { report(fraction * downloadShare); }, operation->cancellation);
            }
            // Without a download, loading fills the whole bar. After one it takes the last tenth:
            // half loaded gives 0.9 + 0.1 × 0.5 = 0.95. The callback returns false once the
            // install is cancelled or the manager is closing.
            auto model = loadRefusing(file, refused, [&](float fraction) {
                report(downloading ? downloadShare + (1 - downloadShare) * fraction : fraction);
                return !operation->cancellation.isCancelled() && !shutdown_.isCancelled();
            });
            session = std::make_shared<LlamaSession>(std::move(model));
            // The context is part of loading, so that no request waits for it.
            if (!operation->cancellation.isCancelled() && !shutdown_.isCancelled()) session->prepare();
        } catch (const DownloadCancelled&) {
            cancelled = true;
        } catch (const LlamaLoadCancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        post([this, operation, session, failure, cancelled, refused] {
            // Cleared before any signal goes out, so a slot that reacts by calling install() again
            // is not turned away as busy.
            if (operation_ == operation) operation_.reset();
            setDownloadProgress(std::nullopt);
            // Noted before the state changes, so a slot reacting to the failure already finds the
            // refused copy left out.
            noteRefusal(refused);
            // A model loaded just before a cancellation is discarded.
            if (cancelled || operation->cancellation.isCancelled()) {
                setState(State::notInstalled());
            } else if (failure) {
                setState(State::failed(*failure));
            } else {
                // A generation still running on an earlier session keeps it alive through its own
                // shared pointer.
                container_ = session;
                setState(State::ready());
            }
            operation->promise.finish();
        });
    });
    return operation->promise.future();
}

// Runs on a worker, so it hands the refusal back through `refused` instead of touching refused_;
// noteRefusal stores it later on the manager's thread.
std::shared_ptr<LlamaModel> LocalModelManager::loadRefusing(const std::filesystem::path& file,
                                                            std::optional<RefusedFile>& refused,
                                                            const LlamaModel::Progress& progress) {
    try {
        return LlamaModel::load(file, progress);
    } catch (const LlamaError&) {
        // llama.cpp could not read the file itself: it is damaged or not the file the catalogue
        // names, and no retry of the same file will load it.
        if (const auto identity = FileIdentity::of(file)) refused = RefusedFile{file, *identity};
        throw;
    }
}

void LocalModelManager::noteRefusal(const std::optional<RefusedFile>& refused) {
    // Only the downloaded copy: a fresh download replaces it, which a shipped copy cannot be.
    if (!refused) return;
    // A file inside the repository gives a path such as "model.gguf"; one elsewhere gives a path
    // starting with "..", or an empty one when no relative path exists.
    const auto relative = refused->file.lexically_relative(modelRepository());
    if (relative.empty() || *relative.begin() == "..") return;
    refused_ = refused;
}

// Calls `done` at once when a session is in memory or no model is on disk, otherwise after the
// load. Callers must therefore expect it to run before this returns. Requests made during a load
// join it instead of reading the file twice.
void LocalModelManager::ensureLoaded(std::function<void(std::exception_ptr)> done) {
    if (container_) return done(nullptr);
    if (load_) return load_->waiters.push_back(std::move(done));
    const auto folder = availableModelRepository();
    if (!folder) return done(std::make_exception_ptr(LlamaError("The model is not on this computer.")));

    auto load = std::make_shared<Load>();
    load->waiters.push_back(std::move(done));
    load_ = load;
    runInBackground([this, load, folder = *folder, fileName = modelFileName(modelID_)] {
        std::shared_ptr<LlamaSession> session;
        std::exception_ptr error;
        std::optional<RefusedFile> refused;
        try {
            // Searched again on the worker, as the folder may have changed since the check on the
            // manager's thread.
            const auto file = findModelFile(folder, fileName);
            if (!file) throw LlamaError("The model folder holds no model file.");
            session = std::make_shared<LlamaSession>(
                loadRefusing(*file, refused, [this](float) { return !shutdown_.isCancelled(); }));
            if (!shutdown_.isCancelled()) session->prepare();
        } catch (...) {
            // Keeps the exception itself, so it can cross to the manager's thread and be handed to
            // the waiters.
            error = std::current_exception();
        }
        post([this, load, session, error, refused] {
            // Cleared before the waiters run: one that fails ends its generation, which may start
            // the next and call ensureLoaded again. That call must begin a new load, not add
            // itself to the list being walked.
            if (load_ == load) load_.reset();
            noteRefusal(refused);
            if (session) container_ = session;
            for (auto& waiter : load->waiters) waiter(error);
        });
    });
}

QFuture<void> LocalModelManager::warmUp() {
    // A model that ships inside the program is loaded by its first generation, not at launch.
    if (container_ || !availableModelRepository() || isBundled() || operation_) return QtFuture::makeReadyFuture();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    ensureLoaded([this, promise](std::exception_ptr error) {
        // Only a state of "not installed" is replaced, so a generation or install that changed it
        // meanwhile keeps its own.
        if (container_ && state_.kind == State::Kind::notInstalled) setState(State::ready());
        // A file llama.cpp cannot read says so at once, with the download it needs, rather than
        // stay "Downloaded" until the first request fails on it.
        else if (error && refused_ && !availableModelRepository() && state_.kind == State::Kind::notInstalled)
            setState(State::failed(describe(error)));
        promise->finish();
    });
    return promise->future();
}

// MARK: - Cancel, unload, remove

void LocalModelManager::cancel() {
    // This only raises the flag; the operation ends, and the state changes, when its worker
    // notices and posts back.
    if (operation_) operation_->cancellation.cancel();
    cancelGeneration();
}

void LocalModelManager::cancelGeneration() {
    // Emptied first, because ending a call can run code attached to its future, and a generation
    // queued by that code must neither disturb this loop nor be cancelled by it.
    auto waiting = std::move(waitingGenerations_);
    waitingGenerations_.clear();
    for (auto& generation : waiting) {
        generation->cancellation.cancel();
        finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::cancelled()));
    }
    // The current call comes after the queue, since ending it starts whatever is still queued. If
    // a worker is generating for it, it ends when that worker posts back.
    if (const auto generation = generation_) {
        generation->cancellation.cancel();
        // Its model keeps loading and stays in memory; the call ends now.
        if (generation->waitingForLoad)
            finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::cancelled()));
    }
}

void LocalModelManager::unload() {
    if (operation_ || generation_) return;
    container_.reset();
    setState(State::notInstalled());
}

void LocalModelManager::removeDownloadedModel() {
    cancel();
    // Gives up the manager's hold only; a worker still generating keeps the session until it is
    // done.
    container_.reset();
    refused_.reset();
    const auto folder = modelRepository();
    if (std::filesystem::exists(folder)) std::filesystem::remove_all(folder);
    setState(State::notInstalled());
}

// MARK: - Generate

QFuture<std::string> LocalModelManager::generate(const std::string& prompt, int maxTokens,
                                                 lumeno::CancellationToken cancellation) {
    auto generation = std::make_shared<Generation>();
    generation->prompt = prompt;
    // A negative limit is treated as 0, which means no cap but the context window.
    generation->maxTokens = std::max(maxTokens, 0);
    generation->cancellation = std::move(cancellation);
    generation->promise.start();
    auto future = generation->promise.future();
    // One llama.cpp context serves every generation of this manager, so they take turns.
    if (generation_) waitingGenerations_.push_back(generation);
    else startGeneration(generation);
    return future;
}

void LocalModelManager::startGeneration(std::shared_ptr<Generation> generation) {
    // Taken before the early exits below, because finishGeneration frees the turn and starts the
    // next call only for the generation stored here.
    generation_ = generation;
    if (generation->cancellation.isCancelled())
        return finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::cancelled()));
    // With no model on disk this also goes to runGeneration, which finds no session and fails the
    // call with modelNotInstalled.
    if (container_ || !availableModelRepository()) return runGeneration(generation);

    generation->waitingForLoad = true;
    const double start = lumeno::monotonicSeconds();
    ensureLoaded([this, generation, start](std::exception_ptr error) {
        if (generation_ != generation) return;  // ended by cancel() while its model loaded
        generation->waitingForLoad = false;
        if (generation->cancellation.isCancelled())
            return finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::cancelled()));
        if (error) {
            const std::string message =
                "Saved model could not be loaded offline. Verify this computer has enough free memory (allow about "
                "8 GB) and download the model again. " + describe(error);
            setState(State::failed(message));
            return finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::unavailable(message)));
        }
        // Measures this call's wait, not the whole load: joining a 5-second load after 3 seconds
        // gives about 2.
        generation->loadTime = lumeno::monotonicSeconds() - start;
        runGeneration(generation);
    });
}

void LocalModelManager::runGeneration(std::shared_ptr<Generation> generation) {
    if (!container_) return finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::modelNotInstalled()));
    setState(State::generating());
    // The worker gets its own reference to the session, so replacing or dropping container_ cannot
    // destroy it during the generation.
    runInBackground([this, generation, session = container_] {
        auto outcome = std::make_shared<GenerationOutcome>();
        outcome->metrics.loadTime = generation->loadTime;
        try {
            outcome->metrics.promptTokens = static_cast<int>(session->model().tokenize(generation->prompt).size());
            const double start = lumeno::monotonicSeconds();
            lumeno::JSONObjectEndDetector detector;
            session->generate(generation->prompt, generation->maxTokens, generation->cancellation,
                              [&](std::string_view piece) {
                                  // The count is still 0 only at the first piece, so the time is
                                  // taken once.
                                  if (outcome->metrics.outputTokens == 0)
                                      outcome->metrics.timeToFirstToken = lumeno::monotonicSeconds() - start;
                                  outcome->text += piece;
                                  ++outcome->metrics.outputTokens;
                                  // The piece is stored and counted before the detector sees it,
                                  // so the one that closes the JSON object is part of the answer.
                                  return detector.feed(piece);
                              });
            outcome->metrics.total = lumeno::monotonicSeconds() - start;
        } catch (const std::exception& error) {
            outcome->failure = error.what();
        }
        post([this, generation, outcome] {
            // Set before the call ends, since finishGeneration may start the next one, which sets
            // `generating`; the other order would show `ready` over a running generation.
            setState(State::ready());
            // Whatever the stream did, a generation the user cancelled never hands its text on:
            // the pipeline would otherwise retry or save a plan that nobody wants any more.
            if (generation->cancellation.isCancelled())
                return finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::cancelled()));
            // Tested after the cancellation, so an error thrown because the user cancelled is not
            // reported as an unavailable model.
            if (outcome->failure)
                return finishGeneration(generation, std::make_exception_ptr(lumeno::LLMError::unavailable(*outcome->failure)));
            outcome->metrics.sequence = ++generationCounter_;
            // Stored before the future finishes, so a caller that waited for the answer finds its
            // figures here.
            lastMetrics_ = outcome->metrics;
            Q_EMIT lastMetricsChanged();
            finishGeneration(generation, nullptr, std::move(outcome->text));
        });
    });
}

// Ends a call once and ignores repeats. `text` must be given when `error` is null, as it is then
// dereferenced.
void LocalModelManager::finishGeneration(const std::shared_ptr<Generation>& generation, std::exception_ptr error,
                                         std::optional<std::string> text) {
    if (generation->finished) return;
    generation->finished = true;
    if (error) generation->promise.setException(error);
    else generation->promise.addResult(std::move(*text));
    generation->promise.finish();
    // A cancelled call from the queue never held the turn, so it must not free it. Until the
    // reset, generate() called by code attached to the future queues its request, and
    // startNextGeneration then picks it up.
    if (generation_ == generation) {
        generation_.reset();
        startNextGeneration();
    }
}

void LocalModelManager::startNextGeneration() {
    if (generation_ || waitingGenerations_.empty()) return;
    auto next = waitingGenerations_.front();
    // Removed before it starts, because startGeneration can finish a cancelled call at once and
    // come back here, which would otherwise start the same one again.
    waitingGenerations_.pop_front();
    startGeneration(std::move(next));
}

}  // namespace quibo
