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

std::uint64_t maximumFileSize(SpeechModel model) {
    // The published files (78 MB, 148 MB, 488 MB) and about half as much again.
    switch (model) {
        case SpeechModel::tiny: return 128ull << 20;
        case SpeechModel::base: return 256ull << 20;
        case SpeechModel::small: return 768ull << 20;
    }
    return 768ull << 20;
}

}  // namespace quibo
