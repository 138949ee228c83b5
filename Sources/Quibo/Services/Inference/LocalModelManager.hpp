#pragma once

// One on-device language model: found on disk (downloaded into the support folder, or shipped
// in the resources folder), downloaded when asked, loaded once and kept in memory, run with
// fixed generation parameters, stopped as soon as its JSON answer closes, measured, and
// cancellable.
//
// The manager lives on the main thread and announces every change of `state`,
// `downloadProgress` and `lastMetrics`. Downloads, loads and generations run on worker
// threads of its own and hand their results back to the main thread, so the main thread never
// waits for the model. Asynchronous operations answer with a QFuture that finishes on the main
// thread after the manager's state has been updated.

#include "PromptEngineering/CancellationToken.hpp"
#include "Services/FileIdentity.hpp"
#include "Services/Inference/LlamaRuntime.hpp"

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quibo {

class LocalModelManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* mainModelID = "ggml-org/Qwen3-4B-GGUF";
    static constexpr const char* fastModelID = "ggml-org/Qwen3-1.7B-GGUF";

    // The file each known model is downloaded as. Names come from this table, never from a
    // server.
    static std::optional<std::string> modelFileName(const std::string& modelID);
    // The most that file may be, from the same table; the bound of a download whose server gives
    // no size.
    static std::optional<std::uint64_t> maximumFileSize(const std::string& modelID);

    struct State {
        enum class Kind { loading, failed, notInstalled, ready, generating };
        Kind kind = Kind::notInstalled;
        double progress = 0;  // of `loading`, 0 to 1
        std::string message;  // of `failed`

        static State loading(double progress) { return {Kind::loading, progress, {}}; }
        static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
        static State notInstalled() { return {}; }
        static State ready() { return {Kind::ready, 0, {}}; }
        static State generating() { return {Kind::generating, 0, {}}; }

        // What the settings page shows.
        std::string title() const;
        bool operator==(const State&) const = default;
    };

    // Figures of one generation; times in seconds on the clock that keeps running in sleep.
    struct Metrics {
        int promptTokens = 0;          // of the prompt text alone
        int outputTokens = 0;          // pieces of text received, the closing one included
        double timeToFirstToken = 0;   // from the start of streaming; 0 without a piece
        double total = 0;              // from the start of streaming to the end
        double loadTime = 0;           // loading inside this call; 0 when already loaded
        int sequence = 0;              // 1 for the first finished generation of the process
        bool operator==(const Metrics&) const = default;
    };

    // A reported fraction as the state shows it: not a number becomes 0, and it is clamped to
    // 0…1.
    static double progressFraction(double reported);

    explicit LocalModelManager(std::string modelID, QObject* parent = nullptr);
    // With the resources folder given instead of the program's own (none: no shipped models).
    LocalModelManager(std::string modelID, std::optional<std::filesystem::path> resourcesDirectory,
                      QObject* parent = nullptr);
    ~LocalModelManager() override;

    const std::string& modelID() const { return modelID_; }
    const State& state() const { return state_; }
    const std::optional<double>& downloadProgress() const { return downloadProgress_; }
    const std::optional<Metrics>& lastMetrics() const { return lastMetrics_; }

    // A valid copy of the model ships in the resources folder.
    bool isBundled() const;
    // The first valid model folder, the downloaded copy first; read anew at each call. A
    // downloaded copy whose file llama.cpp refused to load counts again only once another file
    // has replaced it, so that the settings offer a fresh download instead of "Downloaded".
    std::optional<std::filesystem::path> availableModelRepository() const;
    static std::optional<std::filesystem::path> availableModelRepository(
        const std::filesystem::path& supportDirectory, const std::optional<std::filesystem::path>& bundleResources,
        const std::string& modelID);
    // A folder holds a usable model when it (or a non-hidden folder below it) holds a regular,
    // non-hidden ".gguf" file that begins with "GGUF". Links and ".part" files never count.
    static bool isValidModelDirectory(const std::filesystem::path& directory);

    // Downloads the model when no valid copy is on disk, then loads it, reporting progress.
    // Finishes when that operation has ended, or at once when one is already running. Never
    // fails: the outcome is the resulting `state`.
    QFuture<void> install();
    // Loads a downloaded model at launch. Never fails.
    QFuture<void> warmUp();
    // Cancels the running install, the running generation (also while it waits for its
    // model to load) and the generations waiting for their turn.
    void cancel();
    // The same for the generations alone: an optimization's Cancel leaves a download that the
    // user started in the settings running.
    void cancelGeneration();
    // Drops the loaded model when the manager is idle.
    void unload();
    // Cancels, drops the model and deletes the downloaded copy; a file-system failure is
    // thrown as std::filesystem::filesystem_error and leaves `state` as it was.
    void removeDownloadedModel();

    // Generates the answer to `prompt` with at most `maxTokens` generated tokens (0: no cap
    // but the context window), stopping as soon as the answer's JSON object closes. Fails with
    // `lumeno::LLMError`. Generations on one manager run one after another; `cancellation` (or
    // `cancel()`) ends the call with `LLMError::cancelled()`.
    QFuture<std::string> generate(const std::string& prompt, int maxTokens,
                                  lumeno::CancellationToken cancellation = {});

Q_SIGNALS:
    void stateChanged();
    void downloadProgressChanged();
    void lastMetricsChanged();

private:
    struct Operation;
    struct Load;
    struct Generation;
    struct GenerationOutcome;

    // A model file llama.cpp refused, as it was then.
    struct RefusedFile {
        std::filesystem::path file;
        FileIdentity identity;
    };

    std::filesystem::path modelRepository() const;
    std::optional<std::filesystem::path> bundledModelRepository() const;

    void setState(State state);
    void setDownloadProgress(std::optional<double> progress);

    // Runs `work` on a worker thread of this manager; it hands its result to the main thread
    // with `post`.
    void runInBackground(std::function<void()> work);
    template <typename Function>
    void post(Function function);

    void ensureLoaded(std::function<void(std::exception_ptr)> done);
    // Loads the file on a worker; when llama.cpp refuses it, notes which file that was.
    static std::shared_ptr<LlamaModel> loadRefusing(const std::filesystem::path& file,
                                                    std::optional<RefusedFile>& refused,
                                                    const LlamaModel::Progress& progress);
    void noteRefusal(const std::optional<RefusedFile>& refused);
    void startGeneration(std::shared_ptr<Generation> generation);
    void runGeneration(std::shared_ptr<Generation> generation);
    void finishGeneration(const std::shared_ptr<Generation>& generation, std::exception_ptr error,
                          std::optional<std::string> text = std::nullopt);
    void startNextGeneration();

    std::string modelID_;
    std::optional<std::filesystem::path> resourcesDirectory_;
    State state_;
    std::optional<double> downloadProgress_;
    std::optional<Metrics> lastMetrics_;

    std::shared_ptr<LlamaSession> container_;
    std::optional<RefusedFile> refused_;
    std::shared_ptr<Operation> operation_;
    std::shared_ptr<Load> load_;
    std::shared_ptr<Generation> generation_;
    std::deque<std::shared_ptr<Generation>> waitingGenerations_;

    std::list<std::thread> workers_;
    lumeno::CancellationToken shutdown_;

    // Numbers finished generations across all managers; touched on the main thread only.
    static int generationCounter_;
};

}  // namespace quibo
