#pragma once

// The dictation state machine that the shell, the screens and the application model observe:
// starts and stops a recording, keeps the level window for the meter, hands a finished
// recording to the transcriber and delivers the transcript, and runs speech-model downloads.
// Main-thread state; every change is announced by its signal. Opening the microphone,
// transcribing and downloading run off the main thread; their answers come back to it.

#include "Services/Audio/AudioRecorder.hpp"
#include "Services/Transcription/SpeechModel.hpp"
#include "Services/Transcription/SpeechTranscriber.hpp"

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quibo {

class VoiceController : public QObject {
    Q_OBJECT

public:
    static constexpr int levelCount = 28;

    struct State {
        enum class Kind { failed, idle, recording, transcribing };
        Kind kind = Kind::idle;
        std::string message;  // of `failed`: the text shown to the user

        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static State idle() { return {}; }
        static State recording() { return {Kind::recording, {}}; }
        static State transcribing() { return {Kind::transcribing, {}}; }
        bool operator==(const State&) const = default;
    };

    // What a test puts in place of the real thing: the microphone's sound, the clock that times a
    // recording (seconds), and the speech engine.
    struct Environment {
        AudioRecorder::InputFactory microphone;
        std::function<double()> now;
        SpeechEngineFactory makeEngine;
    };

    explicit VoiceController(QObject* parent = nullptr);
    explicit VoiceController(Environment environment, QObject* parent = nullptr);
    ~VoiceController() override;

    const State& state() const { return state_; }
    const std::vector<float>& levels() const { return levels_; }
    const std::optional<double>& downloadProgress() const { return downloadProgress_; }
    bool isBusy() const { return state_.kind == State::Kind::recording || state_.kind == State::Kind::transcribing; }

    // Replaced once by the application model; receives every non-empty transcript.
    void setOnTranscript(std::function<void(const std::string&)> onTranscript) { onTranscript_ = std::move(onTranscript); }

    void start();
    void stop();
    void toggle();
    void clearError();
    // Downloads a speech model, publishing `downloadProgress`; fails with the download's error.
    QFuture<void> download(SpeechModel model);

Q_SIGNALS:
    void stateChanged();
    void levelsChanged();
    void downloadProgressChanged();

private:
    void setState(State state);
    void setDownloadProgress(std::optional<double> progress);
    void beginRecording();
    void push(float level);
    void transcribe(std::vector<float> samples);

    std::function<double()> now_;
    AudioRecorder recorder_;
    SpeechTranscriber transcriber_;
    double startedAt_ = -1e300;  // the distant past
    // Starts whose microphone is still opening, and a stop that arrived meanwhile: a
    // push-to-talk released that early still turns the microphone off once it is on.
    int startsInFlight_ = 0;
    bool stopRequested_ = false;
    // The recorder's starts so far, and how many of them a stop has ended: a start whose
    // microphone opens after its recording was stopped records nothing and must not show it.
    std::uint64_t recorderStarts_ = 0;
    std::uint64_t stoppedStarts_ = 0;

    State state_;
    std::vector<float> levels_ = std::vector<float>(levelCount, 0.0f);
    std::optional<double> downloadProgress_;
    std::function<void(const std::string&)> onTranscript_ = [](const std::string&) {};
};

}  // namespace quibo
