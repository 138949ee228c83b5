#include "TestWhisperModel.hpp"

#include <ggml.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

WhisperModelShape whisperTinyShape() { return {384, 6, 4, 4, true}; }
WhisperModelShape whisperBaseShape() { return {512, 8, 6, 6, true}; }
WhisperModelShape whisperSmallShape() { return {768, 12, 12, 12, true}; }

namespace {

// The English models' fixed sizes: whisper.cpp takes its special tokens' ids from the
// vocabulary size, and its mel front end from these.
constexpr int vocabularySize = 51864;
constexpr int textTokens = 50256;  // the ones with words; whisper.cpp names the rest itself
constexpr int spaceToken = 220;
constexpr int endOfText = 50256;
// The planted answer: the words' tokens in order, then the end of the text. The prompt takes
// positions 0 (start of transcript) and 1 (no timestamps), so position 1 chooses the first word.
const std::vector<std::pair<int, std::string>> plantedWords = {
    {1000, " Fix"}, {1001, " the"}, {1002, "[BLANK_AUDIO]"}, {1003, " login"}};
constexpr float plantedRowScale = 8;
constexpr int audioContext = 1500;
constexpr int textContext = 448;
constexpr int mels = 80;
constexpr int fftBins = 201;

enum class Fill { random, ones, zeros };

std::vector<int> plantedChain() {
    std::vector<int> chain;
    for (const auto& word : plantedWords) chain.push_back(word.first);
    chain.push_back(endOfText);
    return chain;
}

class Writer {
public:
    Writer(const std::filesystem::path& file, const WhisperModelShape& shape, WhisperModelAnswer answer,
           std::uint64_t seed)
        : out_(file, std::ios::binary), shape_(shape), planted_(answer == WhisperModelAnswer::planted), random_(seed) {
        if (!out_) throw std::runtime_error("cannot write " + file.string());
    }

    void i32(std::int32_t value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }

    void header() {
        i32(0x67676d6c);
        for (int value : {vocabularySize, audioContext, shape_.state, shape_.heads, shape_.audioLayers, textContext,
                          shape_.state, shape_.heads, shape_.textLayers, mels, shape_.halfPrecision ? 1 : 0})
            i32(value);
        // Mel filters: small positive weights, so the log-mel input is finite.
        i32(mels);
        i32(fftBins);
        std::uniform_real_distribution<float> filter(0.0f, 0.02f);
        for (int i = 0; i < mels * fftBins; ++i) {
            const float value = filter(random_);
            out_.write(reinterpret_cast<const char*>(&value), sizeof value);
        }
        i32(textTokens);
        for (int token = 0; token < textTokens; ++token) {
            // whisper.cpp looks up the lone space (220 in the released vocabulary) by its text.
            std::string word = " ";
            for (const auto& planted : plantedWords)
                if (planted.first == token) word = planted.second;
            if (token != spaceToken && word == " ")
                for (int rest = token; word.size() < 2 || rest > 0; rest /= 26) word += char('a' + rest % 26);
            i32(static_cast<std::int32_t>(word.size()));
            out_.write(word.data(), static_cast<std::streamsize>(word.size()));
        }
    }

    std::vector<float> randomValues(std::size_t count, int rowWidth) {
        // Weights scaled to the row width keep activations near 1 through every layer.
        std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(rowWidth)));
        std::vector<float> values(count);
        for (auto& value : values) value = normal(random_);
        return values;
    }

    // A tensor as whisper.cpp reads it: dimensions, name, then the data in its type.
    void tensor(const std::string& name, std::vector<int> dims, bool matrix, Fill fill = Fill::random) {
        std::size_t count = 1;
        for (int dim : dims) count *= static_cast<std::size_t>(dim);
        std::vector<float> values = fill == Fill::random ? randomValues(count, dims[0])
                                                         : std::vector<float>(count, fill == Fill::ones ? 1.0f : 0.0f);
        tensor(name, dims, matrix, values);
    }

    void tensor(const std::string& name, std::vector<int> dims, bool matrix, const std::vector<float>& values) {
        const bool half = matrix && shape_.halfPrecision;
        const std::size_t count = values.size();
        i32(static_cast<std::int32_t>(dims.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(half ? GGML_TYPE_F16 : GGML_TYPE_F32);
        for (int dim : dims) i32(dim);
        out_.write(name.data(), static_cast<std::streamsize>(name.size()));
        if (half) {
            std::vector<ggml_fp16_t> halves(count);
            ggml_fp32_to_fp16_row(values.data(), halves.data(), static_cast<int64_t>(count));
            out_.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(count * sizeof(ggml_fp16_t)));
        } else {
            out_.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(count * sizeof(float)));
        }
    }

    void layerNorm(const std::string& prefix) {
        tensor(prefix + ".weight", {shape_.state}, false, Fill::ones);
        tensor(prefix + ".bias", {shape_.state}, false, Fill::zeros);
    }

    // With `silent`, the block adds nothing to the residual stream (the planted answer's decoder
    // then sees only its token and position).
    void attention(const std::string& prefix, bool silent = false) {
        const int n = shape_.state;
        tensor(prefix + ".query.weight", {n, n}, true);
        tensor(prefix + ".query.bias", {n}, false, Fill::zeros);
        tensor(prefix + ".key.weight", {n, n}, true);
        tensor(prefix + ".value.weight", {n, n}, true);
        tensor(prefix + ".value.bias", {n}, false, Fill::zeros);
        tensor(prefix + ".out.weight", {n, n}, true, silent ? Fill::zeros : Fill::random);
        tensor(prefix + ".out.bias", {n}, false, Fill::zeros);
    }

    void feedForward(const std::string& prefix, bool silent = false) {
        const int n = shape_.state;
        layerNorm(prefix + ".mlp_ln");
        tensor(prefix + ".mlp.0.weight", {n, 4 * n}, true);
        tensor(prefix + ".mlp.0.bias", {4 * n}, false, Fill::zeros);
        tensor(prefix + ".mlp.2.weight", {4 * n, n}, true, silent ? Fill::zeros : Fill::random);
        tensor(prefix + ".mlp.2.bias", {n}, false, Fill::zeros);
    }

    void weights() {
        const int n = shape_.state;
        tensor("encoder.positional_embedding", {n, audioContext}, false);
        tensor("encoder.conv1.weight", {3, mels, n}, true);
        tensor("encoder.conv1.bias", {1, n}, false, Fill::zeros);
        tensor("encoder.conv2.weight", {3, n, n}, true);
        tensor("encoder.conv2.bias", {1, n}, false, Fill::zeros);
        layerNorm("encoder.ln_post");
        for (int i = 0; i < shape_.audioLayers; ++i) {
            const std::string block = "encoder.blocks." + std::to_string(i);
            feedForward(block);
            layerNorm(block + ".attn_ln");
            attention(block + ".attn");
        }
        auto tokens = randomValues(std::size_t(n) * vocabularySize, n);
        auto positions = randomValues(std::size_t(n) * textContext, n);
        if (planted_) {
            // Position p points the final layer norm at the chain's token p: its embedding row,
            // made long, then wins the logits by far, so greedy decoding follows the chain.
            const auto chain = plantedChain();
            for (std::size_t step = 0; step < chain.size(); ++step) {
                float* row = &tokens[std::size_t(chain[step]) * n];
                float norm = 0;
                for (int i = 0; i < n; ++i) norm += row[i] * row[i];
                norm = std::sqrt(norm);
                for (int i = 0; i < n; ++i) {
                    positions[(step + 1) * n + i] = 30.0f * row[i] / norm;
                    row[i] *= plantedRowScale;
                }
            }
        }
        tensor("decoder.positional_embedding", {n, textContext}, false, positions);
        tensor("decoder.token_embedding.weight", {n, vocabularySize}, true, tokens);
        layerNorm("decoder.ln");
        for (int i = 0; i < shape_.textLayers; ++i) {
            const std::string block = "decoder.blocks." + std::to_string(i);
            feedForward(block, planted_);
            layerNorm(block + ".attn_ln");
            attention(block + ".attn", planted_);
            layerNorm(block + ".cross_attn_ln");
            attention(block + ".cross_attn", planted_);
        }
    }

    void finish() {
        out_.close();
        if (!out_) throw std::runtime_error("could not finish writing the Whisper test model");
    }

private:
    std::ofstream out_;
    WhisperModelShape shape_;
    bool planted_;
    std::mt19937_64 random_;
};

}  // namespace

void writeTestWhisperModel(const std::filesystem::path& file, const WhisperModelShape& shape, WhisperModelAnswer answer,
                           std::uint64_t seed) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    const auto temporary = file.string() + ".writing";
    {
        Writer writer(temporary, shape, answer, seed);
        writer.header();
        writer.weights();
        writer.finish();
    }
    std::filesystem::rename(temporary, file);
}

}  // namespace quibo::testing
