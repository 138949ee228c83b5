#pragma once

// Speech-model folders and on-device transcription.
//
// A model's folder bears its raw value as its name and counts as complete when it holds the
// model's whisper.cpp file ("ggml-base.en.bin" …): a regular file, not a link, that begins with
// whisper.cpp's file magic. Folders are looked for under the support folder's `SpeechModels`,
// then under the resources folder's `SpeechModels`, so a downloaded copy wins over a shipped
// one, and a downloaded model placed at any depth below `SpeechModels` is found.

#include "Services/Transcription/SpeechModel.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>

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

    // Whether `folder` holds the model's complete whisper.cpp file, and that file's path.
    static bool isCompleteFolder(const std::filesystem::path& folder, SpeechModel model);
    static std::filesystem::path modelFile(const std::filesystem::path& folder, SpeechModel model);
};

}  // namespace quibo
