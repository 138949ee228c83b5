#include "Services/Audio/SampleRateConverter.hpp"

#include <samplerate.h>

namespace quibo {

std::unique_ptr<SampleRateConverter> SampleRateConverter::make(AudioFormat input, double outputRate) {
    if (input.channels <= 0 || input.sampleRate <= 0) return nullptr;
    const double ratio = outputRate / input.sampleRate;
    if (!src_is_valid_ratio(ratio)) return nullptr;
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_FASTEST, 1, &error);
    if (!state) return nullptr;
    return std::unique_ptr<SampleRateConverter>(new SampleRateConverter(input, outputRate, state));
}

SampleRateConverter::SampleRateConverter(AudioFormat input, double outputRate, SRC_STATE* state)
    : input_(input), ratio_(outputRate / input.sampleRate), state_(state) {}

SampleRateConverter::~SampleRateConverter() { src_delete(state_); }

bool SampleRateConverter::convert(const float* interleaved, std::size_t frames, std::size_t capacity,
                                  std::vector<float>& output) {
    mono_.resize(frames);
    const int channels = input_.channels;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel) sum += interleaved[frame * channels + channel];
        mono_[frame] = sum / static_cast<float>(channels);
    }
    output.resize(capacity);
    SRC_DATA data{};
    data.data_in = mono_.data();
    data.input_frames = static_cast<long>(frames);
    data.data_out = output.data();
    data.output_frames = static_cast<long>(capacity);
    data.end_of_input = 0;
    data.src_ratio = ratio_;
    if (src_process(state_, &data) != 0) {
        output.clear();
        return false;
    }
    output.resize(static_cast<std::size_t>(data.output_frames_gen));
    return true;
}

}  // namespace quibo
