#include "Services/Transcription/SpeechModel.hpp"

namespace quibo {

std::string ggmlFileName(SpeechModel model) {
    switch (model) {
        case SpeechModel::tiny: return "ggml-tiny.en.bin";
        case SpeechModel::base: return "ggml-base.en.bin";
        case SpeechModel::small: return "ggml-small.en.bin";
    }
    return "ggml-base.en.bin";
}

}  // namespace quibo
