#pragma once

// Turns a stream of interleaved float buffers in one format into 16 kHz mono float samples:
// channels are averaged, then libsamplerate resamples, keeping its state from buffer to buffer so
// the joins between buffers stay clean. Used on the capture thread only.

#include "Services/Audio/AudioInput.hpp"

#include <cstddef>
#include <memory>
#include <vector>

struct SRC_STATE_tag;

namespace quibo {

class SampleRateConverter {
public:
    // None when libsamplerate cannot convert from `input` (no channels, a rate it refuses).
    static std::unique_ptr<SampleRateConverter> make(AudioFormat input, double outputRate);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // Converts one buffer, writing at most `capacity` samples to `output` (which it resizes).
    // False when the conversion failed; the buffer's output is then dropped.
    bool convert(const float* interleaved, std::size_t frames, std::size_t capacity, std::vector<float>& output);

private:
    SampleRateConverter(AudioFormat input, double outputRate, SRC_STATE_tag* state);

    AudioFormat input_;
    double ratio_;
    SRC_STATE_tag* state_;
    std::vector<float> mono_;
};

}  // namespace quibo
