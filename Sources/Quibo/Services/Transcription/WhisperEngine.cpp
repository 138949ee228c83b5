#include "Services/Transcription/WhisperEngine.hpp"

#include "Services/Inference/LlamaRuntime.hpp"

#include <ggml.h>
#include <whisper.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace quibo {

namespace {

const char* const damaged = "The speech model file is damaged. Download the model again in Settings › Voice.";

// whisper.cpp reports every step of a load; only its errors are worth a line.
void logErrorsOnly(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR && text) std::fputs(text, stderr);
}

void quietWhisperLog() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(logErrorsOnly, nullptr); });
}

class FileCheck {
public:
    explicit FileCheck(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        std::error_code error;
        size_ = std::filesystem::file_size(file, error);
        if (!in_ || error) throw SpeechEngineError("The speech model file could not be read.");
    }

    std::int32_t i32() {
        std::int32_t value = 0;
        if (!in_.read(reinterpret_cast<char*>(&value), sizeof value)) throw SpeechEngineError(damaged);
        return value;
    }

    std::int32_t within(std::int32_t low, std::int32_t high) {
        const auto value = i32();
        if (value < low || value > high) throw SpeechEngineError(damaged);
        return value;
    }

    void skip(std::uint64_t bytes) {
        const auto position = static_cast<std::uint64_t>(in_.tellg());
        if (bytes > size_ - position) throw SpeechEngineError(damaged);
        in_.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
    }

    bool atEnd() { return static_cast<std::uint64_t>(in_.tellg()) == size_; }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// The ggml type of the weight matrices, by whisper.cpp's own table, which aborts the process on
// any value it lacks; GGML_TYPE_COUNT for those, so that no value of the file ever reaches it.
ggml_type weightTensorType(std::int32_t type) {
    switch (type) {
    case GGML_FTYPE_ALL_F32: return GGML_TYPE_F32;
    case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_BF16: return GGML_TYPE_BF16;
    case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q1_0: return GGML_TYPE_Q1_0;
    case GGML_FTYPE_MOSTLY_Q2_0: return GGML_TYPE_Q2_0;
    case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_MXFP4: return GGML_TYPE_MXFP4;
    case GGML_FTYPE_MOSTLY_NVFP4: return GGML_TYPE_NVFP4;
    case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
    case GGML_FTYPE_MOSTLY_IQ2_XXS: return GGML_TYPE_IQ2_XXS;
    case GGML_FTYPE_MOSTLY_IQ2_XS: return GGML_TYPE_IQ2_XS;
    case GGML_FTYPE_MOSTLY_IQ3_XXS: return GGML_TYPE_IQ3_XXS;
    case GGML_FTYPE_MOSTLY_IQ1_S: return GGML_TYPE_IQ1_S;
    case GGML_FTYPE_MOSTLY_IQ1_M: return GGML_TYPE_IQ1_M;
    case GGML_FTYPE_MOSTLY_IQ4_NL: return GGML_TYPE_IQ4_NL;
    case GGML_FTYPE_MOSTLY_IQ4_XS: return GGML_TYPE_IQ4_XS;
    case GGML_FTYPE_MOSTLY_IQ3_S: return GGML_TYPE_IQ3_S;
    case GGML_FTYPE_MOSTLY_IQ2_S: return GGML_TYPE_IQ2_S;
    default: return GGML_TYPE_COUNT;
    }
}

}  // namespace

void WhisperEngine::checkModelFile(const std::filesystem::path& modelFile) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(modelFile, error))
        throw SpeechEngineError("The speech model file is missing. Download the model again in Settings › Voice.");
    FileCheck file(modelFile);
    if (static_cast<std::uint32_t>(file.i32()) != 0x67676d6c)
        throw SpeechEngineError("The speech model file is not a whisper.cpp model. Download the model again in Settings › Voice.");

    // The Whisper architecture's fixed sizes and the bounds of its released models: whisper.cpp
    // sizes its buffers and its mel front end from these numbers before it reads a single weight,
    // and its decoding assumes the 30-second window of 1500 audio frames and 448 text positions.
    const auto vocabulary = file.within(51864, 51866);
    file.within(1500, 1500);                     // audio context
    const auto state = file.within(1, 1280);     // audio state
    const auto heads = file.within(1, 64);       // audio heads
    file.within(1, 32);                          // audio layers
    file.within(448, 448);                       // text context
    if (file.within(1, 1280) != state) throw SpeechEngineError(damaged);
    const auto textHeads = file.within(1, 64);
    file.within(1, 32);                          // text layers
    const auto mels = file.i32();
    if (mels != 80 && mels != 128) throw SpeechEngineError(damaged);
    // The weight type, plus a thousand times the version of the quantized formats it was
    // written in: a version later than this build's would be read in the wrong layout.
    const auto storedType = file.within(0, (GGML_QNT_VERSION + 1) * GGML_QNT_VERSION_FACTOR - 1);
    const auto weights = weightTensorType(storedType % GGML_QNT_VERSION_FACTOR);
    if (weights == GGML_TYPE_COUNT) throw SpeechEngineError(damaged);
    // ggml cuts every row of a weight matrix into whole blocks of its type.
    const auto rowBlock = ggml_blck_size(weights);
    if (state % heads != 0 || state % textHeads != 0 || rowBlock <= 0 || state % rowBlock != 0)
        throw SpeechEngineError(damaged);

    // The mel filters: one row a mel band, one column a frequency bin of whisper.cpp's 400-sample
    // window; it reads them with exactly these sizes.
    const auto filterMels = file.within(mels, mels);
    const auto filterBins = file.within(201, 201);
    file.skip(std::uint64_t(filterMels) * std::uint64_t(filterBins) * sizeof(float));

    const auto words = file.within(0, vocabulary);
    for (std::int32_t word = 0; word < words; ++word) file.skip(std::uint64_t(file.within(0, 1024)));

    int tensors = 0;
    while (!file.atEnd()) {
        const auto dimensions = file.within(1, 4);
        const auto nameLength = file.within(1, 256);
        const auto type = file.within(0, GGML_TYPE_COUNT - 1);
        const auto typeSize = ggml_type_size(ggml_type(type));
        const auto blockSize = ggml_blck_size(ggml_type(type));
        if (typeSize == 0 || blockSize <= 0) throw SpeechEngineError(damaged);
        std::int64_t elements = 1;
        for (int i = 0; i < dimensions; ++i) {
            elements *= file.within(1, 1 << 20);
            // whisper.cpp counts a tensor's elements in 32 bits.
            if (elements > INT32_MAX) throw SpeechEngineError(damaged);
        }
        if (elements % blockSize != 0) throw SpeechEngineError(damaged);
        file.skip(std::uint64_t(nameLength));
        file.skip(std::uint64_t(elements / blockSize) * typeSize);
        ++tensors;
    }
    if (tensors == 0) throw SpeechEngineError(damaged);
}

WhisperEngine::WhisperEngine(const std::filesystem::path& modelFile) {
    checkModelFile(modelFile);
    quietWhisperLog();
    whisper_context_params parameters = whisper_context_default_params();
    parameters.use_gpu = false;
    parameters.flash_attn = false;
    context_ = whisper_init_from_file_with_params(modelFile.c_str(), parameters);
    if (!context_) throw SpeechEngineError(damaged);
    threads_ = LlamaSession::physicalCoreCount();
}

WhisperEngine::~WhisperEngine() {
    if (context_) whisper_free(context_);
}

std::vector<std::string> WhisperEngine::transcribe(const std::vector<float>& samples) {
    whisper_full_params parameters = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    parameters.language = "en";
    parameters.translate = false;
    parameters.no_timestamps = true;
    parameters.n_threads = threads_;
    parameters.print_progress = false;
    parameters.print_realtime = false;
    parameters.print_special = false;
    parameters.print_timestamps = false;
    if (whisper_full(context_, parameters, samples.data(), static_cast<int>(samples.size())) != 0)
        throw SpeechEngineError("The recording could not be transcribed.");
    std::vector<std::string> texts;
    const int segments = whisper_full_n_segments(context_);
    for (int segment = 0; segment < segments; ++segment) {
        const char* text = whisper_full_get_segment_text(context_, segment);
        texts.emplace_back(text ? text : "");
    }
    return texts;
}

SpeechEngineFactory WhisperEngine::factory() {
    return [](const std::filesystem::path& modelFile) -> std::unique_ptr<SpeechEngine> {
        return std::make_unique<WhisperEngine>(modelFile);
    };
}

}  // namespace quibo
