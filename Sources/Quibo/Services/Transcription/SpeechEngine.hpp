#pragma once

// The on-device speech-to-text engine as the transcriber sees it: made from a model file,
// loaded and ready when made, and asked to turn 16 kHz mono samples into the texts of its
// transcription results, in order. whisper.cpp is the one engine the program has; the seam
// lets the transcriber's tests count how often an engine is made.

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo {

// A model that cannot be loaded or a transcription that fails; `what()` is the sentence the
// user sees.
class SpeechEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Blocks for as long as recognition takes; throws `SpeechEngineError`.
    virtual std::vector<std::string> transcribe(const std::vector<float>& samples) = 0;
};

// Makes a loaded engine from a model file; throws `SpeechEngineError`.
using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>(const std::filesystem::path& modelFile)>;

}  // namespace quibo
