#include "Services/Audio/AudioRecorder.hpp"

#include "Services/Audio/PulseAudioInput.hpp"
#include "Services/Audio/SampleRateConverter.hpp"

#include <QPromise>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace quibo {

struct AudioRecorder::Shared {
    // Which recording may still add to `samples`; a stop or a new start moves it on, which
    // retires every capture thread of an earlier recording.
    std::atomic<std::uint64_t> recording{0};
    std::mutex lock;  // guards `samples` alone
    std::vector<float> samples;
};

struct AudioRecorder::Capture {
    std::uint64_t recording = 0;
    InputFactory makeInput;
    std::function<void(float)> onLevel;
    QPromise<void> started;
};

AudioRecorder::AudioRecorder() : AudioRecorder([] { return std::make_unique<PulseAudioInput>(); }) {}

AudioRecorder::AudioRecorder(InputFactory makeInput)
    : makeInput_(std::move(makeInput)), shared_(std::make_shared<Shared>()) {}

AudioRecorder::~AudioRecorder() { shared_->recording.fetch_add(1); }

QFuture<bool> AudioRecorder::requestPermission() { return QtFuture::makeReadyFuture(true); }

void AudioRecorder::setOnLevel(std::function<void(float)> onLevel) { onLevel_ = std::move(onLevel); }

QFuture<void> AudioRecorder::start() {
    auto recording = std::make_shared<Capture>();
    {
        std::lock_guard guard(shared_->lock);
        shared_->samples.clear();
        recording->recording = shared_->recording.fetch_add(1) + 1;
    }
    recording->makeInput = makeInput_;
    recording->onLevel = onLevel_;
    recording->started.start();
    QFuture<void> started = recording->started.future();
    // The thread owns its input and holds only the shared buffer, so a recorder that goes away
    // while its input still blocks leaves nothing behind that the thread could touch.
    std::thread(&AudioRecorder::capture, shared_, std::move(recording)).detach();
    return started;
}

std::vector<float> AudioRecorder::stop() {
    std::lock_guard guard(shared_->lock);
    shared_->recording.fetch_add(1);
    std::vector<float> taken;
    taken.swap(shared_->samples);
    return taken;
}

void AudioRecorder::capture(std::shared_ptr<Shared> shared, std::shared_ptr<Capture> recording) {
    auto isCurrent = [&] { return shared->recording.load() == recording->recording; };
    std::unique_ptr<AudioInput> input;
    std::unique_ptr<SampleRateConverter> converter;
    AudioFormat format;
    try {
        input = recording->makeInput();
        format = input->open();
        if (!(format.sampleRate > 0) || format.channels <= 0) throw AudioRecorderError::noInput();
        if (format != AudioFormat{targetSampleRate, 1}) {
            converter = SampleRateConverter::make(format, targetSampleRate);
            if (!converter) throw AudioRecorderError::converterUnavailable();
        }
    } catch (...) {
        recording->started.setException(std::current_exception());
        recording->started.finish();
        return;
    }
    recording->started.finish();

    std::vector<float> buffer(bufferFrames * static_cast<std::size_t>(format.channels));
    std::vector<float> converted;
    while (isCurrent() && input->read(buffer.data(), bufferFrames)) {
        if (!isCurrent()) break;
        if (recording->onLevel) recording->onLevel(level(buffer.data(), bufferFrames, format.channels));
        const float* output = buffer.data();
        std::size_t count = bufferFrames;
        if (converter) {
            // A buffer that fails to convert is dropped; the recording goes on.
            if (!converter->convert(buffer.data(), bufferFrames, outputCapacity(format.sampleRate, bufferFrames), converted))
                continue;
            output = converted.data();
            count = converted.size();
        }
        std::lock_guard guard(shared->lock);
        if (!isCurrent()) break;
        shared->samples.insert(shared->samples.end(), output, output + count);
    }
}

float AudioRecorder::level(const float* interleaved, std::size_t frames, int stride) {
    double sum = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double sample = interleaved[frame * static_cast<std::size_t>(stride)];
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / static_cast<double>(std::max<std::size_t>(frames, 1)));
    return static_cast<float>(std::min(rms * 12.0, 1.0));
}

std::size_t AudioRecorder::outputCapacity(double inputRate, std::size_t frames) {
    return static_cast<std::size_t>(targetSampleRate * static_cast<double>(frames) / inputRate) + 32;
}

}  // namespace quibo
