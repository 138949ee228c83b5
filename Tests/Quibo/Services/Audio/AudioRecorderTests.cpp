#include "Services/Audio/AudioRecorder.hpp"

#include "EventLoopWaiting.hpp"
#include "PulseAudioServer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

using namespace quibo;
using quibo::testing::PulseAudioServer;

namespace {

// The levels a recording reported, gathered from its capture thread.
struct LevelLog {
    std::mutex lock;
    std::vector<float> levels;

    std::function<void(float)> callback() {
        return [this](float level) {
            std::lock_guard guard(lock);
            levels.push_back(level);
        };
    }
    std::vector<float> taken() {
        std::lock_guard guard(lock);
        return levels;
    }
    std::size_t count() { return taken().size(); }
};

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float sample : samples) sum += double(sample) * sample;
    return std::sqrt(sum / std::max<std::size_t>(samples.size(), 1));
}

// Runs the recorder's start and waits for its answer: "" when it started, else the error text.
std::string startAndWait(AudioRecorder& recorder) {
    auto started = recorder.start();
    EXPECT_TRUE(quibo::testing::waitFor(started));
    try {
        started.waitForFinished();
        return "";
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(AudioRecorderTest, LevelIsTheScaledRootMeanSquareOfChannelZero) {
    const std::vector<float> silent(1024, 0.0f), full(1024, 1.0f), quiet(1024, 1.0f / 24);
    std::vector<float> stereo(2048, 0.0f);
    for (std::size_t i = 0; i < stereo.size(); i += 2) stereo[i] = 1.0f / 24;  // channel 1 stays silent
    struct Case {
        const char* name;
        const float* samples;
        std::size_t frames;
        int stride;
        float level;
    };
    const Case cases[] = {
        {"silent buffer", silent.data(), 1024, 1, 0.0f},
        {"full scale saturates", full.data(), 1024, 1, 1.0f},
        {"half the meter", quiet.data(), 1024, 1, 0.5f},
        {"empty buffer", full.data(), 0, 1, 0.0f},
        {"channel zero of interleaved stereo", stereo.data(), 1024, 2, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(AudioRecorder::level(c.samples, c.frames, c.stride), c.level, 1e-6);
    }
    EXPECT_EQ(AudioRecorder::outputCapacity(16000, 1024), 1056u);
    EXPECT_EQ(AudioRecorder::outputCapacity(48000, 1024), 373u);
    EXPECT_EQ(AudioRecorder::outputCapacity(44100, 1024), 403u);
}

TEST(AudioRecorderTest, RecordsTheMicrophoneWithOneLevelPerBuffer) {
    PulseAudioServer server;
    const auto tone = server.makeSound("tone.wav", {"1", "sine", "440", "vol", "0.02"});
    AudioRecorder recorder;
    LevelLog log;
    recorder.setOnLevel(log.callback());
    ASSERT_EQ(startAndWait(recorder), "");
    server.feed(tone);
    // One second is fifteen whole buffers; the rest waits in the server for a sixteenth.
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return log.count() >= 15; }));
    const auto samples = recorder.stop();
    const auto levels = log.taken();

    EXPECT_EQ(samples.size(), levels.size() * AudioRecorder::bufferFrames);
    EXPECT_NEAR(rms(samples), 0.02 / std::numbers::sqrt2, 0.002);
    for (float level : levels) EXPECT_NEAR(level, 12 * 0.02 / std::numbers::sqrt2, 0.03);
    EXPECT_TRUE(recorder.stop().empty()) << "a recording is handed over once";
}

TEST(AudioRecorderTest, RestartKeepsOnlyTheNewRecordingsSamples) {
    PulseAudioServer server;
    const auto tone = server.makeSound("tone.wav", {"1", "sine", "440", "vol", "0.5"});
    const auto silence = server.makeSound("silence.wav", {"1", "sine", "440", "vol", "0"});
    AudioRecorder recorder;
    LevelLog first, second;
    recorder.setOnLevel(first.callback());
    ASSERT_EQ(startAndWait(recorder), "");
    server.feed(tone);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return first.count() >= 15; }));

    recorder.setOnLevel(second.callback());
    ASSERT_EQ(startAndWait(recorder), "");
    const auto firstLevels = first.count();
    server.feed(silence);
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return second.count() >= 15; }));
    const auto samples = recorder.stop();

    EXPECT_EQ(samples.size(), second.count() * AudioRecorder::bufferFrames);
    EXPECT_EQ(rms(samples), 0.0) << "nothing of the first recording is kept";
    for (float level : second.taken()) EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(first.count(), firstLevels) << "the first recording reports nothing after the restart";
}

TEST(AudioRecorderTest, NoSoundServerOrNoSourceIsNoMicrophone) {
    {
        TemporaryFolder nowhere;
        setenv("PULSE_SERVER", ("unix:" + (nowhere / "absent").string()).c_str(), 1);
        AudioRecorder recorder;
        EXPECT_EQ(startAndWait(recorder), "No microphone is available.");
        unsetenv("PULSE_SERVER");
    }
    PulseAudioServer server(PulseAudioServer::Source::none);
    AudioRecorder recorder;
    EXPECT_EQ(startAndWait(recorder), "No microphone is available.");
}

// A microphone whose sound the test scripts: a fixed format and a given number of buffers of a
// constant value, then the end of input.
class ScriptedInput : public AudioInput {
public:
    ScriptedInput(AudioFormat format, int buffers, float value) : format_(format), buffers_(buffers), value_(value) {}
    AudioFormat open() override { return format_; }
    bool read(float* interleaved, std::size_t frames) override {
        if (buffers_-- <= 0) return false;
        std::fill(interleaved, interleaved + frames * format_.channels, value_);
        return true;
    }

private:
    AudioFormat format_;
    int buffers_;
    float value_;
};

TEST(AudioRecorderTest, OtherInputFormatsAreConvertedOrRefused) {
    // Forty-seven buffers at 48 kHz are about a second.
    AudioRecorder stereo([] { return std::make_unique<ScriptedInput>(AudioFormat{48000, 2}, 47, 0.25f); });
    LevelLog log;
    stereo.setOnLevel(log.callback());
    ASSERT_EQ(startAndWait(stereo), "");
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return log.count() == 47; }));
    QThread::msleep(50);  // the last buffer's samples follow its level
    const auto samples = stereo.stop();
    EXPECT_NEAR(double(samples.size()), 47 * 1024 / 3.0, 64);
    EXPECT_NEAR(samples.back(), 0.25f, 0.01f);

    struct Case {
        const char* name;
        AudioFormat format;
        const char* error;
    };
    const Case refused[] = {
        {"no channels", {16000, 0}, "No microphone is available."},
        {"no sample rate", {0, 1}, "No microphone is available."},
        {"a rate libsamplerate cannot reach", {10, 1}, "Could not prepare audio for transcription."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        AudioRecorder recorder([format = c.format] { return std::make_unique<ScriptedInput>(format, 1, 0.0f); });
        EXPECT_EQ(startAndWait(recorder), c.error);
    }
}

}  // namespace
