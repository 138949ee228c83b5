#pragma once

// Random-weight Whisper models in whisper.cpp's own file format, written at test time so that
// nothing binary is committed. They exercise loading, the sample path, segments and the error
// paths, and, in the released shapes, the engine's speed. Unless asked for noise, the decoder's
// weights plant one answer whatever the sound: " Fix the[BLANK_AUDIO] login", then the end,
// which the transcriber cleans to "Fix the login". Noise decodes a made-up vocabulary of
// lower-case words until whisper.cpp gives up, which takes long.

#include <cstdint>
#include <filesystem>

namespace quibo::testing {

struct WhisperModelShape {
    int state = 64;   // audio and text width
    int heads = 2;
    int audioLayers = 1;
    int textLayers = 1;
    bool halfPrecision = true;  // the released files keep their matrices in 16-bit floats
};

enum class WhisperModelAnswer { planted, noise };

// The released English shapes.
WhisperModelShape whisperTinyShape();
WhisperModelShape whisperBaseShape();
WhisperModelShape whisperSmallShape();

// Writes the model to `file` (through a temporary file renamed into place). Throws
// std::runtime_error when the file cannot be written.
void writeTestWhisperModel(const std::filesystem::path& file, const WhisperModelShape& shape = {},
                           WhisperModelAnswer answer = WhisperModelAnswer::planted, std::uint64_t seed = 1);

}  // namespace quibo::testing
