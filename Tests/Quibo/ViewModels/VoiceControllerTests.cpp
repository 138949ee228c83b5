#include "ViewModels/VoiceController.hpp"

#include "EventLoopWaiting.hpp"
#include "HubServer.hpp"
#include "Services/HubDownload.hpp"
#include "Services/Transcription/WhisperEngine.hpp"
#include "TemporaryFolder.hpp"
#include "TestWhisperModel.hpp"
#include "ViewModels/Preferences.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace quibo;
using quibo::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

// The microphone's sound, handed out by the test: the microphone opens when the test lets it,
// and every input that is open hears the same sound, one buffer of a steady level for every
// buffer the test lets the microphone give, as a sound server's streams do. An input that a
// recording has left behind therefore never takes a buffer from the one being recorded.
struct MicrophoneScript {
    // What one opened input has heard, by the order of opening.
    struct Input {
        int heard = 0;         // buffers read
        bool waiting = false;  // waits in `read` for its next buffer
    };

    std::mutex lock;
    std::condition_variable changed;
    bool openAllowed = true;
    int opensGranted = 0;  // opens let through one at a time while `openAllowed` is false
    std::optional<AudioRecorderError> openError;
    int buffersSpoken = 0;
    std::deque<Input> inputs;  // an input's entry stays put while others open
    int opening = 0;      // inputs waiting in `open`
    int inputsAlive = 0;  // inputs a capture thread still holds
    bool ended = false;

    void allowOpen() { update([&] { openAllowed = true; }); }
    void allowOneOpen() { update([&] { ++opensGranted; }); }
    void allowBuffers(int count) { update([&] { buffersSpoken += count; }); }
    void end() { update([&] { ended = true; }); }

    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard guard(lock);
            change();
        }
        changed.notify_all();
    }
    template <typename Read>
    auto read(Read reading) {
        std::lock_guard guard(lock);
        return reading();
    }
    // Waits, without running the main thread's events, until `holds` (called under the lock) does.
    template <typename Predicate>
    bool await(Predicate holds) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::minutes(2), holds);
    }
    // Guarded by `lock`: the input opened last, which the current recording reads.
    const Input& newest() const { return inputs.back(); }
};

class ScriptedMicrophone : public AudioInput {
public:
    explicit ScriptedMicrophone(std::shared_ptr<MicrophoneScript> script) : script_(std::move(script)) {
        script_->update([&] { ++script_->inputsAlive; });
    }
    ~ScriptedMicrophone() override {
        script_->update([&] { --script_->inputsAlive; });
    }

    AudioFormat open() override {
        std::unique_lock guard(script_->lock);
        ++script_->opening;
        script_->changed.wait(guard, [&] { return script_->openAllowed || script_->opensGranted > 0 || script_->ended; });
        if (!script_->openAllowed && script_->opensGranted > 0) --script_->opensGranted;
        --script_->opening;
        if (script_->openError) throw *script_->openError;
        index_ = script_->inputs.size();
        script_->inputs.push_back({});
        // It hears what is said from now on.
        heardBefore_ = script_->buffersSpoken;
        return {16000, 1};
    }

    bool read(float* interleaved, std::size_t frames) override {
        std::unique_lock guard(script_->lock);
        MicrophoneScript::Input& input = script_->inputs[index_];
        input.waiting = true;
        script_->changed.notify_all();
        script_->changed.wait(guard, [&] { return heardBefore_ + input.heard < script_->buffersSpoken || script_->ended; });
        input.waiting = false;
        if (script_->ended) return false;
        ++input.heard;
        std::fill(interleaved, interleaved + frames, 0.25f);
        script_->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<MicrophoneScript> script_;
    std::size_t index_ = 0;
    int heardBefore_ = 0;
};

class VoiceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1);
        Preferences::setFilePath(folder / "preferences.json");
        placeModel(SpeechModel::base);
        controller = std::make_unique<VoiceController>(VoiceController::Environment{
            [script = script] { return std::make_unique<ScriptedMicrophone>(script); }, [this] { return now; },
            WhisperEngine::factory()});
        controller->setOnTranscript([this](const std::string& text) { transcripts.push_back(text); });
    }
    void TearDown() override {
        script->end();
        controller.reset();
        Preferences::setFilePath(std::nullopt);
        unsetenv("LUMENO_SUPPORT_DIR");
    }

    void placeModel(SpeechModel model) {
        const auto folder = SpeechTranscriber::supportRoot() / lumeno::rawValue(model);
        quibo::testing::writeTestWhisperModel(SpeechTranscriber::modelFile(folder, model));
    }

    VoiceController::State::Kind kind() const { return controller->state().kind; }

    // Starts and waits for the microphone to be on.
    void record() {
        controller->start();
        ASSERT_TRUE(waitUntil([&] { return kind() == VoiceController::State::Kind::recording; }));
    }

    // Lets the microphone give `count` buffers and waits until the recording holds their samples.
    void speak(int count) {
        const int target = script->read([&] { return script->newest().heard; }) + count;
        script->allowBuffers(count);
        // The capture thread appends a buffer's samples before it asks for the next one, so once it
        // waits again every buffer it read is in the recording.
        ASSERT_TRUE(waitUntil([&] {
            return script->read([&] { return script->newest().heard == target && script->newest().waiting; });
        }));
    }

    TemporaryFolder folder;
    std::shared_ptr<MicrophoneScript> script = std::make_shared<MicrophoneScript>();
    double now = 1000;
    std::unique_ptr<VoiceController> controller;
    std::vector<std::string> transcripts;
};

using Kind = VoiceController::State::Kind;

TEST_F(VoiceControllerTest, StopTimingDecidesBetweenDroppingAndTranscribing) {
    struct Case {
        const char* name;
        double held;
        int buffers;
        std::vector<std::string> transcripts;
    };
    const Case cases[] = {
        {"released within 0.35 s", 0.2, 3, {}},
        {"released at exactly 0.35 s", 0.35, 3, {}},
        {"held 0.36 s", 0.36, 3, {"Fix the login"}},
        {"held long enough but a tenth of a second of sound: empty, not delivered", 2, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transcripts.clear();
        now = 0;  // so that the time held is exact
        record();
        speak(c.buffers);
        now = c.held;
        controller->stop();
        EXPECT_EQ(controller->levels(), std::vector<float>(VoiceController::levelCount, 0.0f));
        if (c.held > 0.35) {
            EXPECT_EQ(kind(), Kind::transcribing);
            controller->start();  // refused while transcribing
            controller->stop();   // nothing to stop
            EXPECT_EQ(kind(), Kind::transcribing);
            ASSERT_TRUE(waitUntil([&] { return kind() != Kind::transcribing; }));
        }
        EXPECT_EQ(controller->state(), VoiceController::State::idle());
        EXPECT_EQ(transcripts, c.transcripts);
    }
}

TEST_F(VoiceControllerTest, LevelsFollowTheRecordingAndRestAfterIt) {
    record();
    speak(3);
    ASSERT_TRUE(waitUntil([&] { return controller->levels()[VoiceController::levelCount - 3] > 0; }));
    auto levels = controller->levels();
    ASSERT_EQ(levels.size(), std::size_t(VoiceController::levelCount));
    EXPECT_EQ(levels.back(), 1.0f);  // 0.25 is past the meter's top
    EXPECT_EQ(levels[VoiceController::levelCount - 4], 0.0f);

    // Buffers read just before the stop report their levels after it: the meter stays at rest.
    // Once the capture thread waits for the next buffer, the levels of the four are on their way
    // to the main thread, and nothing has run them yet.
    script->allowBuffers(4);
    ASSERT_TRUE(script->await([&] { return script->newest().heard == 7 && script->newest().waiting; }));
    controller->stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->levels(), std::vector<float>(VoiceController::levelCount, 0.0f));
}

TEST_F(VoiceControllerTest, FailuresShowTheirTextUntilClearedOrRetried) {
    // No folder for the chosen model: the text appears once the start has run, not before.
    Preferences::setSpeechModel(SpeechModel::small);
    controller->start();
    EXPECT_EQ(kind(), Kind::idle);
    ASSERT_TRUE(waitUntil([&] { return kind() == Kind::failed; }));
    EXPECT_EQ(controller->state().message, "Download a speech model in Settings › Voice before dictating.");
    controller->stop();
    EXPECT_EQ(kind(), Kind::failed);
    controller->clearError();
    EXPECT_EQ(controller->state(), VoiceController::State::idle());

    // No microphone.
    Preferences::setSpeechModel(SpeechModel::base);
    script->openError = AudioRecorderError::noInput();
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return kind() == Kind::failed; }));
    EXPECT_EQ(controller->state().message, "No microphone is available.");

    // A retry keeps the old text until it reaches recording.
    script->openError.reset();
    controller->start();
    EXPECT_EQ(controller->state().message, "No microphone is available.");
    ASSERT_TRUE(waitUntil([&] { return kind() == Kind::recording; }));

    // The model chosen while recording is the one transcribed with; it has no folder.
    speak(3);
    Preferences::setSpeechModel(SpeechModel::tiny);
    now += 1;
    controller->stop();
    ASSERT_TRUE(waitUntil([&] { return kind() == Kind::failed; }));
    EXPECT_EQ(controller->state().message, "Download a speech model in Settings › Voice before dictating.");
    EXPECT_TRUE(transcripts.empty());
}

TEST_F(VoiceControllerTest, ReleaseWhileTheMicrophoneOpensTurnsItOffOnceOn) {
    script->openAllowed = false;
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return script->read([&] { return script->opening; }) == 1; }));
    controller->stop();  // the push-to-talk release, before recording has begun
    EXPECT_EQ(kind(), Kind::idle);

    std::vector<Kind> states;
    QObject::connect(controller.get(), &VoiceController::stateChanged, [&] { states.push_back(kind()); });
    script->allowOpen();
    ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (std::vector<Kind>{Kind::recording, Kind::idle}));
    // The capture ends at its next buffer, which it drops, and lets go of the microphone.
    script->allowBuffers(1);
    ASSERT_TRUE(waitUntil([&] { return script->read([&] { return script->inputsAlive; }) == 0; }));
    EXPECT_TRUE(transcripts.empty());

    // A press after the release outdates it: that recording goes on until its own release.
    script->openAllowed = false;
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return script->read([&] { return script->opening; }) == 1; }));
    controller->stop();
    controller->start();
    script->allowOpen();
    ASSERT_TRUE(waitUntil([&] { return kind() == Kind::recording && script->read([&] { return script->opening; }) == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(kind(), Kind::recording);
}

TEST_F(VoiceControllerTest, AStartWhoseMicrophoneOpensAfterTheStopStaysStopped) {
    // Two presses while the microphone is still opening; one start's microphone opens, the
    // recording is let go at once, and only then does the other start's microphone open.
    script->openAllowed = false;
    controller->start();
    controller->start();
    ASSERT_TRUE(waitUntil([&] { return script->read([&] { return script->opening; }) == 2; }));
    std::vector<Kind> states;
    QObject::connect(controller.get(), &VoiceController::stateChanged, [&] { states.push_back(kind()); });
    script->allowOneOpen();
    ASSERT_TRUE(waitUntil([&] { return kind() == Kind::recording; }));
    controller->stop();
    script->allowOneOpen();
    // Each capture posts its start's outcome before it lets go of its input.
    script->allowBuffers(1);
    ASSERT_TRUE(waitUntil([&] { return script->read([&] { return script->inputsAlive; }) == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(states, (std::vector<Kind>{Kind::recording, Kind::idle}));

    // Nothing is left half-started: the next press records.
    script->allowOpen();
    record();
}

TEST_F(VoiceControllerTest, DownloadPublishesItsProgressAndEndsWithNone) {
    TemporaryFolder hubFolder;
    quibo::testing::writeTestWhisperModel(hubFolder / "ggerganov/whisper.cpp/ggml-tiny.en.bin");
    quibo::testing::HubServer hub(hubFolder.path());
    std::vector<std::optional<double>> seen;
    QObject::connect(controller.get(), &VoiceController::downloadProgressChanged,
                     [&] { seen.push_back(controller->downloadProgress()); });

    setenv("HF_ENDPOINT", hub.endpoint("ok").c_str(), 1);
    auto done = controller->download(SpeechModel::tiny);
    EXPECT_EQ(controller->downloadProgress(), 0.0);
    ASSERT_TRUE(quibo::testing::waitFor(done));
    EXPECT_NO_THROW(done.waitForFinished());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen[seen.size() - 2], 1.0);
    EXPECT_EQ(seen.back(), std::nullopt);
    EXPECT_TRUE(SpeechTranscriber::modelFolder(SpeechModel::tiny));

    setenv("HF_ENDPOINT", hub.endpoint("truncate").c_str(), 1);
    auto failed = controller->download(SpeechModel::small);
    ASSERT_TRUE(quibo::testing::waitFor(failed));
    unsetenv("HF_ENDPOINT");
    EXPECT_THROW(failed.waitForFinished(), DownloadError);
    EXPECT_EQ(controller->downloadProgress(), std::nullopt);
    EXPECT_EQ(controller->state(), VoiceController::State::idle());
}

}  // namespace
