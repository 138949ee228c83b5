#pragma once

// The microphone: the sound server's default source, through PulseAudio's simple API (which
// PipeWire serves too). The server is asked for 16 kHz mono float samples and resamples itself;
// a source that cannot be opened that way is opened in its common 48 kHz stereo form instead,
// and the recorder converts.

#include "Services/Audio/AudioInput.hpp"

struct pa_simple;

namespace quibo {

class PulseAudioInput final : public AudioInput {
public:
    PulseAudioInput() = default;
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    AudioFormat open() override;
    bool read(float* interleaved, std::size_t frames) override;

private:
    pa_simple* stream_ = nullptr;
    int channels_ = 1;
};

}  // namespace quibo
