#pragma once

// Captures the microphone for one dictation at a time: reports a level for every captured
// buffer (the level meter's) and collects the sound as 16 kHz mono 32-bit float samples for the
// transcriber. It knows nothing of dictation states, models or time limits.
//
// Each recording reads its input on a capture thread of its own. `start()` answers once the
// input is open; the stop sequence, `stop()`, ends the recording at once on the caller's side:
// the thread may still be waiting for one last buffer, which it then drops, so a recording's
// samples and levels are only ever those captured between its start and its stop.

#include "Services/Audio/AudioInput.hpp"

#include <QFuture>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quibo {

class AudioRecorderError : public std::runtime_error {
public:
    enum class Kind { permissionDenied, noInput, converterUnavailable };

    static AudioRecorderError permissionDenied() {
        return {Kind::permissionDenied,
                "Microphone access is off. Allow Quibo to use the microphone in your desktop's privacy settings."};
    }
    static AudioRecorderError noInput() { return {Kind::noInput, "No microphone is available."}; }
    static AudioRecorderError converterUnavailable() {
        return {Kind::converterUnavailable, "Could not prepare audio for transcription."};
    }

    Kind kind() const { return kind_; }

private:
    AudioRecorderError(Kind kind, const char* description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

class AudioRecorder {
public:
    static constexpr std::size_t bufferFrames = 1024;
    static constexpr double targetSampleRate = 16000;

    using InputFactory = std::function<std::unique_ptr<AudioInput>()>;

    // Records the sound server's default source.
    AudioRecorder();
    explicit AudioRecorder(InputFactory makeInput);
    // Ends the current recording; a capture thread still waiting for its input finishes on its own.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Linux asks no permission of its own to record: always true. A sound server that refuses
    // the program is reported by `start()`.
    static QFuture<bool> requestPermission();

    // Receives one level, 0 to 1, per captured buffer, on the capture thread. Set before
    // `start()`; a recording keeps the callback it started with.
    void setOnLevel(std::function<void(float)> onLevel);

    // Begins a recording into an emptied buffer, ending any earlier one. The future finishes on
    // the capture thread once the input is open, or fails with `AudioRecorderError`, or with the
    // sound server's error.
    QFuture<void> start();

    // The stop sequence: ends the recording and hands over what it captured, leaving the buffer
    // empty. Returns at once.
    std::vector<float> stop();

    // The level of one buffer: the root mean square of channel 0 (every `stride`th sample) times
    // 12, at most 1, so the meter fills at an RMS of 1/12. An empty buffer gives 0.
    static float level(const float* interleaved, std::size_t frames, int stride);

    // Room for the converted samples of one buffer of `frames` frames at `inputRate`.
    static std::size_t outputCapacity(double inputRate, std::size_t frames);

private:
    struct Shared;
    struct Capture;

    static void capture(std::shared_ptr<Shared> shared, std::shared_ptr<Capture> recording);

    InputFactory makeInput_;
    std::shared_ptr<Shared> shared_;
    std::function<void(float)> onLevel_;
};

}  // namespace quibo
