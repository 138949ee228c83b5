#pragma once

// whisper.cpp behind the speech-engine seam: the model file is checked, loaded with its
// working state (so the first transcription does not pay for it), and run with greedy
// decoding, in English, without timestamps, on the physical cores.

#include "Services/Transcription/SpeechEngine.hpp"

struct whisper_context;

namespace quibo {

class WhisperEngine final : public SpeechEngine {
public:
    // Throws `SpeechEngineError` when the file is missing, is not a whisper.cpp model, or is
    // damaged.
    explicit WhisperEngine(const std::filesystem::path& modelFile);
    ~WhisperEngine() override;
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    std::vector<std::string> transcribe(const std::vector<float>& samples) override;

    // Reads the whole file's structure (header, vocabulary, every tensor's shape, type and
    // extent) without its weights, so that a damaged file is refused with a reason here rather
    // than reaching whisper.cpp, which trusts the sizes it reads. Throws `SpeechEngineError`.
    static void checkModelFile(const std::filesystem::path& modelFile);

    static SpeechEngineFactory factory();

private:
    whisper_context* context_ = nullptr;
    int threads_ = 1;
};

}  // namespace quibo
