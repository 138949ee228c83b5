#pragma once

// Speech-model folders and on-device transcription.
//
// A model's folder bears its raw value as its name and counts as complete when it holds the
// model's whisper.cpp file ("ggml-base.en.bin" …): a regular file, not a link, that begins with
// whisper.cpp's file magic. Folders are looked for under the support folder's `SpeechModels`,
// then under the resources folder's `SpeechModels`, so a downloaded copy wins over a shipped
// one, and a downloaded model placed at any depth below `SpeechModels` is found.
//
// The transcriber itself keeps one loaded engine, for the model it was last asked for, and runs
// every transcription one after another on a worker thread of its own; downloads run on another,
// so a download never holds up dictation.

#include "PromptEngineering/CancellationToken.hpp"
#include "Services/SerialWorker.hpp"
#include "Services/Transcription/SpeechEngine.hpp"
#include "Services/Transcription/SpeechModel.hpp"

#include <QFuture>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo {

// The only error of the transcriber itself; the engine's errors pass through unchanged.
class TranscriberError : public std::runtime_error {
public:
    enum class Kind { modelNotDownloaded };

    static TranscriberError modelNotDownloaded() { return TranscriberError(Kind::modelNotDownloaded); }

    Kind kind() const { return kind_; }

private:
    explicit TranscriberError(Kind kind)
        : std::runtime_error("Download a speech model in Settings › Voice before dictating."), kind_(kind) {}
    Kind kind_;
};

class SpeechTranscriber {
public:
    // Where a model's folder is looked for at transcription time.
    using FolderLookup = std::function<std::optional<std::filesystem::path>(SpeechModel)>;

    // whisper.cpp over the program's own folders.
    SpeechTranscriber();
    SpeechTranscriber(SpeechEngineFactory makeEngine, FolderLookup findFolder, std::filesystem::path downloadRoot);
    // Cancels a running download; a running transcription ends first.
    ~SpeechTranscriber();
    SpeechTranscriber(const SpeechTranscriber&) = delete;
    SpeechTranscriber& operator=(const SpeechTranscriber&) = delete;

    // The cleaned text of a recording (16 kHz mono samples). Runs on the transcriber's worker,
    // where the future also finishes. A tenth of a second or less is "" at once, without looking
    // at the disk. The engine is made once per model and kept: later calls with that model never
    // touch the disk, another model replaces it, and a model that fails to load leaves the
    // loaded one in place. Fails with `TranscriberError` when the model has no folder, or with
    // the engine's `SpeechEngineError`.
    QFuture<std::string> transcribe(std::vector<float> samples, SpeechModel model);

    // Downloads the model's whisper.cpp file from the hub into SpeechModels/<raw value>/ under
    // the download root, reporting the fraction done (0 to 1) on the download's thread. The
    // future finishes there with the model's folder, or fails with the file system's error or
    // `DownloadError`. Not retried; does not first look whether the model is present. A file
    // whose structure is not whole (a body cut short by a server that gave no size) is refused
    // before it takes its name.
    QFuture<std::filesystem::path> download(SpeechModel model, std::function<void(double)> progress);

    // The engine's texts joined with single spaces, bracketed tags such as "[BLANK_AUDIO]" and
    // special tokens such as "<|endoftext|>" removed, white space trimmed from both ends.
    static std::string cleanText(const std::vector<std::string>& texts);

    // The hub repository the models come from.
    static constexpr const char* hubRepository = "ggerganov/whisper.cpp";

    // The model's folder under the program's own roots: the support folder's `SpeechModels`,
    // then the resources folder's `SpeechModels` when the program has a resources folder.
    static std::optional<std::filesystem::path> modelFolder(SpeechModel model);

    // The same search over explicit roots: for each root in turn, first root/<raw value>, then
    // every folder of that name at any depth below the root, in the order a directory walk meets
    // them. A root that cannot be read yields nothing. Plain file-system work on the caller's
    // thread; never throws.
    static std::optional<std::filesystem::path> modelFolder(SpeechModel model,
                                                            const std::filesystem::path& supportDirectory,
                                                            const std::optional<std::filesystem::path>& bundledResourceDirectory);

    // Whether the model ships with the program: resources/SpeechModels/<raw value> is complete.
    // No deeper search, so a model shipped further down is found but not reported as shipped.
    static bool isBundled(SpeechModel model);
    // The same against a given resources folder (none: the program has none).
    static bool isBundled(SpeechModel model, const std::optional<std::filesystem::path>& resourcesDirectory);

    // The roots of `modelFolder(model)`, for callers that search them themselves.
    static std::filesystem::path supportRoot();
    static std::optional<std::filesystem::path> bundledRoot();

    // Why the engine refused to load this model file, for as long as the file stays as it was
    // then; none when it never did. The Voice settings offer such a model for download again
    // rather than show it as downloaded.
    static std::optional<std::string> refusal(const std::filesystem::path& modelFile);

    // Whether `folder` holds the model's complete whisper.cpp file, and that file's path.
    static bool isCompleteFolder(const std::filesystem::path& folder, SpeechModel model);
    static std::filesystem::path modelFile(const std::filesystem::path& folder, SpeechModel model);

private:
    std::string transcribeOnWorker(const std::vector<float>& samples, SpeechModel model);

    SpeechEngineFactory makeEngine_;
    FolderLookup findFolder_;
    std::filesystem::path downloadRoot_;
    // Touched on the worker alone.
    std::unique_ptr<SpeechEngine> kit_;
    std::optional<std::string> loadedModel_;
    lumeno::CancellationToken shutdown_;
    // Declared last, so that their threads end before anything they use goes.
    SerialWorker downloads_;
    SerialWorker worker_;
};

}  // namespace quibo
