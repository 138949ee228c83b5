#pragma once

// The dictation state machine that the shell, the screens and the application model observe:
// starts and stops a recording, keeps the level window for the meter, hands a finished
// recording to the transcriber and delivers the transcript, and runs speech-model downloads.
// Main-thread state; every change is announced by its signal.

#include "Services/Transcription/SpeechModel.hpp"

#include <QFuture>
#include <QObject>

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

    explicit VoiceController(QObject* parent = nullptr);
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
    State state_;
    std::vector<float> levels_ = std::vector<float>(levelCount, 0.0f);
    std::optional<double> downloadProgress_;
    std::function<void(const std::string&)> onTranscript_ = [](const std::string&) {};
};

}  // namespace quibo
