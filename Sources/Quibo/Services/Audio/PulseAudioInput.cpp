#include "Services/Audio/PulseAudioInput.hpp"

#include "Services/Audio/AudioRecorder.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <stdexcept>
#include <string>

namespace quibo {

namespace {

pa_simple* connect(AudioFormat format, int& error) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(format.sampleRate);
    spec.channels = static_cast<uint8_t>(format.channels);
    // One fragment a recorder buffer: without it the server hands over audio in chunks of up
    // to two seconds, and the level meter would stall between them.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(AudioRecorder::bufferFrames * sizeof(float) * format.channels);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    return pa_simple_new(nullptr, "Quibo", PA_STREAM_RECORD, nullptr, "Dictation", &spec, nullptr, &attributes, &error);
}

}  // namespace

PulseAudioInput::~PulseAudioInput() {
    if (stream_) pa_simple_free(stream_);
}

AudioFormat PulseAudioInput::open() {
    const AudioFormat asked{AudioRecorder::targetSampleRate, 1};
    const AudioFormat common{48000, 2};
    int error = 0;
    AudioFormat format = asked;
    stream_ = connect(asked, error);
    if (!stream_ && (error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID)) {
        format = common;
        stream_ = connect(common, error);
    }
    if (stream_) {
        channels_ = format.channels;
        return format;
    }
    switch (error) {
    // No server to talk to, or a server without a source: either way nothing can be recorded.
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_NOENTITY:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
        throw AudioRecorderError::noInput();
    case PA_ERR_ACCESS:
        throw AudioRecorderError::permissionDenied();
    default:
        throw std::runtime_error(std::string("The sound server could not start recording: ") + pa_strerror(error) + ".");
    }
}

bool PulseAudioInput::read(float* interleaved, std::size_t frames) {
    if (!stream_) return false;
    int error = 0;
    // The channel count is the one `open` answered; the recorder sized the buffer for it.
    return pa_simple_read(stream_, interleaved, frames * sizeof(float) * channels_, &error) >= 0;
}

}  // namespace quibo
