#pragma once

// The three English Whisper speech models the user can choose for dictation. The raw value is
// at once the stored preference, the model's identity and the name of its folder on disk; the
// file inside that folder is the one whisper.cpp reads.

#include "Json/RawEnum.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quibo {

enum class SpeechModel { tiny, base, small };

// Wherever a stored choice is missing or unknown, dictation uses this one.
inline constexpr SpeechModel defaultSpeechModel = SpeechModel::base;

// The model's file in whisper.cpp's own format ("ggml-base.en.bin"), as the model hub names it.
std::string ggmlFileName(SpeechModel model);

// The most that file may be: the bound of a download whose server gives no size, room for a
// re-published file of the same model while a body that never ends stops there.
std::uint64_t maximumFileSize(SpeechModel model);

}  // namespace quibo

template <>
struct lumeno::RawEnumTable<quibo::SpeechModel> {
    static constexpr std::array<std::pair<quibo::SpeechModel, std::string_view>, 3> cases{{
        {quibo::SpeechModel::tiny, "openai_whisper-tiny.en"},
        {quibo::SpeechModel::base, "openai_whisper-base.en"},
        {quibo::SpeechModel::small, "openai_whisper-small.en"},
    }};
};
