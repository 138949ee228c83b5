#pragma once

// Where the recorder's sound comes from: the microphone through the sound server in the
// program, a scripted sound in the controller's tests. An input is made, opened and read on
// the capture thread alone, and closed when it is destroyed there.

#include <cstddef>

namespace quibo {

struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;

    // Connects to the microphone and answers the format its buffers come in. Blocks; throws
    // `AudioRecorderError` when there is no microphone, or the sound server's own error.
    virtual AudioFormat open() = 0;

    // Fills `frames` interleaved 32-bit float frames. Blocks until they are there; false once the
    // input has ended or failed.
    virtual bool read(float* interleaved, std::size_t frames) = 0;
};

}  // namespace quibo
