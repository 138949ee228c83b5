#include "ViewModels/VoiceController.hpp"

#include "Services/Audio/PulseAudioInput.hpp"
#include "Services/Transcription/WhisperEngine.hpp"
#include "ViewModels/Preferences.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <ctime>
#include <exception>

namespace quibo {

namespace {

// A recording is timed on the clock that keeps running in sleep.
double bootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Dictation failed.";
    }
}

// At most this long a recording is taken for a press that was let go at once: nothing is
// transcribed.
constexpr double shortestRecording = 0.35;

// Runs `work` on the main thread while `owner` still exists; callable from any thread.
template <typename Work>
void onMainThread(QPointer<VoiceController> owner, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, work = std::move(work)]() mutable {
            if (owner) work(*owner);
        },
        Qt::QueuedConnection);
}

// Hands a finished future to `handler` on the main thread, always in a later turn of its event
// loop, even when the future had already finished: a state set just before stays visible until
// the work's outcome arrives.
template <typename T, typename Handler>
void whenFinished(QFuture<T> future, VoiceController* owner, Handler handler) {
    future.then(QtFuture::Launch::Sync, [owner = QPointer<VoiceController>(owner), handler](QFuture<T> done) mutable {
        onMainThread(owner, [handler = std::move(handler), done](VoiceController&) mutable { handler(done); });
    });
}

}  // namespace

VoiceController::VoiceController(QObject* parent)
    : VoiceController(Environment{[] { return std::make_unique<PulseAudioInput>(); }, bootSeconds, WhisperEngine::factory()},
                      parent) {}

VoiceController::VoiceController(Environment environment, QObject* parent)
    : QObject(parent),
      now_(std::move(environment.now)),
      recorder_(std::move(environment.microphone)),
      transcriber_(std::move(environment.makeEngine), [](SpeechModel model) { return SpeechTranscriber::modelFolder(model); },
                   {}) {}

VoiceController::~VoiceController() = default;

void VoiceController::setState(State state) {
    if (state_ == state) return;
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void VoiceController::setDownloadProgress(std::optional<double> progress) {
    downloadProgress_ = progress;
    Q_EMIT downloadProgressChanged();
}

// MARK: - Recording

void VoiceController::start() {
    if (isBusy()) return;
    // A new press outdates a release that came before it.
    stopRequested_ = false;
    ++startsInFlight_;
    // The start runs as a task of its own, after this call has returned: the state stays as it
    // is until the start has an outcome, whatever the permission's answer does.
    QMetaObject::invokeMethod(
        this,
        [this] {
            AudioRecorder::requestPermission().then(this, [this](bool granted) {
                if (!granted) {
                    --startsInFlight_;
                    stopRequested_ = false;
                    setState(State::failed(AudioRecorderError::permissionDenied().what()));
                    return;
                }
                beginRecording();
            });
        },
        Qt::QueuedConnection);
}

void VoiceController::beginRecording() {
    const SpeechModel model = Preferences::speechModel();
    if (!SpeechTranscriber::modelFolder(model)) {
        --startsInFlight_;
        stopRequested_ = false;
        setState(State::failed(TranscriberError::modelNotDownloaded().what()));
        return;
    }
    recorder_.setOnLevel([owner = QPointer<VoiceController>(this)](float level) {
        onMainThread(owner, [level](VoiceController& controller) { controller.push(level); });
    });
    const std::uint64_t startNumber = ++recorderStarts_;
    whenFinished(recorder_.start(), this, [this, startNumber](QFuture<void> started) {
        --startsInFlight_;
        // A start that was still opening the microphone when a stop ended the recording (another
        // start's microphone opened first) stays stopped, whether or not its microphone opened:
        // the microphone goes off again unless a later start has taken it over, and the state
        // stays what that stop made it.
        if (startNumber <= stoppedStarts_) {
            if (startNumber == recorderStarts_) recorder_.stop();
            return;
        }
        try {
            started.waitForFinished();
        } catch (...) {
            stopRequested_ = false;
            setState(State::failed(describe(std::current_exception())));
            return;
        }
        startedAt_ = now_();
        setState(State::recording());
        if (stopRequested_ && startsInFlight_ == 0) {
            stopRequested_ = false;
            stop();
        }
    });
}

void VoiceController::stop() {
    if (state_.kind != State::Kind::recording) {
        if (startsInFlight_ > 0) stopRequested_ = true;
        return;
    }
    auto samples = recorder_.stop();
    stoppedStarts_ = recorderStarts_;
    levels_.assign(levels_.size(), 0.0f);
    Q_EMIT levelsChanged();
    if (now_() - startedAt_ <= shortestRecording) {
        setState(State::idle());
        return;
    }
    setState(State::transcribing());
    transcribe(std::move(samples));
}

void VoiceController::transcribe(std::vector<float> samples) {
    // The model is read again: a choice changed during the recording applies to it.
    whenFinished(transcriber_.transcribe(std::move(samples), Preferences::speechModel()), this,
                 [this](QFuture<std::string> done) {
        std::string text;
        try {
            text = done.result();
        } catch (...) {
            setState(State::failed(describe(std::current_exception())));
            return;
        }
        setState(State::idle());
        if (!text.empty()) onTranscript_(text);
    });
}

void VoiceController::toggle() {
    if (state_.kind == State::Kind::recording) stop();
    else start();
}

void VoiceController::clearError() {
    if (state_.kind != State::Kind::failed) return;
    setState(State::idle());
}

void VoiceController::push(float level) {
    // Levels of a recording that has ended arrive late; the meter stays at rest.
    if (state_.kind != State::Kind::recording) return;
    levels_.erase(levels_.begin());
    levels_.push_back(level);
    Q_EMIT levelsChanged();
}

// MARK: - Downloads

QFuture<void> VoiceController::download(SpeechModel model) {
    setDownloadProgress(0.0);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto finished = promise->future();
    auto download = transcriber_.download(model, [owner = QPointer<VoiceController>(this)](double fraction) {
        onMainThread(owner, [fraction](VoiceController& controller) { controller.setDownloadProgress(fraction); });
    });
    whenFinished(download, this, [this, promise](QFuture<std::filesystem::path> done) {
            setDownloadProgress(std::nullopt);
            try {
                done.waitForFinished();
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    return finished;
}

}  // namespace quibo
