#include "TestModel.hpp"

#include <ggml.h>
#include <gguf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace quibo::testing {

namespace {

// splitmix64: fast, seedable and the same on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform with the given standard deviation.
    float uniform(float deviation) {
        const double unit = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        return static_cast<float>((unit * 2.0 - 1.0) * std::sqrt(3.0) * deviation);
    }
};

struct Tokenizer {
    std::vector<std::string> tokens;
    std::vector<std::int32_t> types;
    std::vector<std::string> merges;
    std::map<std::string, int> ids;
    std::string chatTemplate;
};

constexpr std::int32_t kNormal = 1, kControl = 3, kUserDefined = 4, kUnused = 5;

nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return nlohmann::json::parse(in);
}

Tokenizer readTokenizer(int vocabSize) {
    const auto directory = qwen3TokenizerDirectory();
    const auto tokenizer = readJson(directory / "tokenizer.json");
    const auto config = readJson(directory / "tokenizer_config.json");

    Tokenizer result;
    const auto& vocab = tokenizer.at("model").at("vocab");
    int count = static_cast<int>(vocab.size());
    for (const auto& added : tokenizer.at("added_tokens")) count = std::max(count, added.at("id").get<int>() + 1);
    if (vocabSize < count) throw std::runtime_error("vocabulary size below the tokenizer's");
    result.tokens.resize(vocabSize);
    result.types.assign(vocabSize, kUnused);
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        const int id = it.value().get<int>();
        result.tokens[id] = it.key();
        result.types[id] = kNormal;
    }
    for (const auto& added : tokenizer.at("added_tokens")) {
        const int id = added.at("id").get<int>();
        result.tokens[id] = added.at("content").get<std::string>();
        result.types[id] = added.at("special").get<bool>() ? kControl : kUserDefined;
    }
    for (int id = 0; id < vocabSize; ++id) {
        if (result.types[id] == kUnused) result.tokens[id] = "[PAD" + std::to_string(id) + "]";
        result.ids[result.tokens[id]] = id;
    }
    for (const auto& merge : tokenizer.at("model").at("merges")) {
        result.merges.push_back(merge.is_string() ? merge.get<std::string>()
                                                  : merge.at(0).get<std::string>() + " " + merge.at(1).get<std::string>());
    }
    result.chatTemplate = config.at("chat_template").get<std::string>();
    return result;
}

// The planted continuation: each chain token is followed by the next, and the last by the
// token at `loopTo`. Tokens are written as the vocabulary spells them ("Ġ" is a space, "Ċ" a
// line break); the chat's assistant turn ends in "Ċ", so that is where every chain starts.
struct Chain {
    std::vector<std::string> tokens;
    std::size_t loopTo = 0;
};

Chain chainFor(TestModelAnswer answer) {
    switch (answer) {
    case TestModelAnswer::noise: return {};
    case TestModelAnswer::jsonObject: return {{"Ċ", "{", "\"", "a", "\":", "1", "}", "Ġx", "Ġy"}, 7};
    case TestModelAnswer::endless: return {{"Ċ", "Ġx", "Ġy"}, 1};
    }
    return {};
}

struct TensorPlan {
    std::string name;
    ggml_type type;
    std::int64_t columns;  // ne0, the input dimension
    std::int64_t rows;     // ne1 (1 for vectors)
    enum Fill { ones, weights, embedding, output } fill;
};

bool usesMoreBits(int layer, int layers) {
    return layer < layers / 8 || layer >= 7 * layers / 8 || (layer - layers / 8) % 3 == 2;
}

std::vector<TensorPlan> tensorPlans(const TestModelShape& s, bool tied) {
    const bool q = s.quantized;
    const ggml_type big = q ? GGML_TYPE_Q4_K : GGML_TYPE_F32;
    std::vector<TensorPlan> plans;
    plans.push_back({"token_embd.weight", q ? (tied ? GGML_TYPE_Q6_K : GGML_TYPE_Q4_K) : GGML_TYPE_Q8_0, s.embedding,
                     s.vocabSize, TensorPlan::embedding});
    plans.push_back({"output_norm.weight", GGML_TYPE_F32, s.embedding, 1, TensorPlan::ones});
    if (!tied) plans.push_back({"output.weight", q ? GGML_TYPE_Q6_K : GGML_TYPE_Q8_0, s.embedding, s.vocabSize,
                                TensorPlan::output});
    for (int i = 0; i < s.layers; ++i) {
        const std::string p = "blk." + std::to_string(i) + ".";
        const ggml_type more = q && usesMoreBits(i, s.layers) ? GGML_TYPE_Q6_K : big;
        plans.push_back({p + "attn_norm.weight", GGML_TYPE_F32, s.embedding, 1, TensorPlan::ones});
        plans.push_back({p + "attn_q.weight", big, s.embedding, s.headSize * s.heads, TensorPlan::weights});
        plans.push_back({p + "attn_k.weight", big, s.embedding, s.headSize * s.kvHeads, TensorPlan::weights});
        plans.push_back({p + "attn_v.weight", more, s.embedding, s.headSize * s.kvHeads, TensorPlan::weights});
        plans.push_back({p + "attn_output.weight", big, s.headSize * s.heads, s.embedding, TensorPlan::weights});
        plans.push_back({p + "attn_k_norm.weight", GGML_TYPE_F32, s.headSize, 1, TensorPlan::ones});
        plans.push_back({p + "attn_q_norm.weight", GGML_TYPE_F32, s.headSize, 1, TensorPlan::ones});
        plans.push_back({p + "ffn_norm.weight", GGML_TYPE_F32, s.embedding, 1, TensorPlan::ones});
        plans.push_back({p + "ffn_gate.weight", big, s.embedding, s.feedForward, TensorPlan::weights});
        plans.push_back({p + "ffn_down.weight", more, s.feedForward, s.embedding, TensorPlan::weights});
        plans.push_back({p + "ffn_up.weight", big, s.embedding, s.feedForward, TensorPlan::weights});
    }
    return plans;
}

// Orthonormal directions, one per chain token, so that the embedding of one chain token says
// nothing about another's successor.
std::vector<std::vector<float>> orthonormal(std::size_t count, int dimension, Random& random) {
    if (count > static_cast<std::size_t>(dimension)) throw std::runtime_error("embedding too small for the chain");
    std::vector<std::vector<float>> basis;
    while (basis.size() < count) {
        std::vector<float> v(dimension);
        for (auto& x : v) x = random.uniform(1.0f);
        for (const auto& b : basis) {
            float dot = 0;
            for (int i = 0; i < dimension; ++i) dot += v[i] * b[i];
            for (int i = 0; i < dimension; ++i) v[i] -= dot * b[i];
        }
        float norm = 0;
        for (float x : v) norm += x * x;
        norm = std::sqrt(norm);
        if (norm < 1e-3f) continue;
        for (auto& x : v) x /= norm;
        basis.push_back(std::move(v));
    }
    return basis;
}

class Writer {
public:
    Writer(const TestModelOptions& options, const Tokenizer& tokenizer)
        : options_(options), random_{options.seed} {
        const Chain chain = chainFor(options.answer);
        std::vector<int> chainIds;
        for (const auto& token : chain.tokens) {
            const auto it = tokenizer.ids.find(token);
            if (it == tokenizer.ids.end()) throw std::runtime_error("token not in vocabulary: " + token);
            chainIds.push_back(it->second);
        }
        std::map<int, std::size_t> direction;  // token id -> its direction
        for (int id : chainIds)
            if (!direction.count(id)) direction.emplace(id, direction.size());
        const auto basis = orthonormal(direction.size(), options.shape.embedding, random_);
        const float rms = std::sqrt(static_cast<float>(options.shape.embedding));
        for (const auto& [id, index] : direction) {
            auto& row = embeddingRows_[id];
            for (float x : basis[index]) row.push_back(x * rms);
        }
        // After the final norm the hidden state is about rms × the current token's direction,
        // so a successor row of 5 × that direction scores about 5 × rms = 40 above the rest
        // (whose logits stay within a few tenths): the chain is followed at any temperature.
        for (std::size_t i = 0; i < chainIds.size(); ++i) {
            const int next = chainIds[i + 1 < chainIds.size() ? i + 1 : chain.loopTo];
            auto& row = outputRows_[next];
            row.resize(options.shape.embedding, 0.0f);
            const auto& from = basis[direction.at(chainIds[i])];
            for (int k = 0; k < options.shape.embedding; ++k) row[k] += 5.0f * from[k];
        }
    }

    void fillRow(const TensorPlan& plan, std::int64_t row, float* out) {
        const std::map<int, std::vector<float>>* planted =
            plan.fill == TensorPlan::embedding ? &embeddingRows_ : plan.fill == TensorPlan::output ? &outputRows_ : nullptr;
        for (std::int64_t i = 0; i < plan.columns; ++i) {
            switch (plan.fill) {
            case TensorPlan::ones: out[i] = 1.0f; break;
            case TensorPlan::weights: out[i] = random_.uniform(0.02f); break;
            case TensorPlan::embedding: out[i] = random_.uniform(1.0f); break;
            case TensorPlan::output: out[i] = random_.uniform(0.02f); break;
            }
        }
        if (!planted) return;
        const auto it = planted->find(static_cast<int>(row));
        if (it == planted->end()) return;
        if (plan.fill == TensorPlan::embedding) std::copy(it->second.begin(), it->second.end(), out);
        else
            for (std::int64_t i = 0; i < plan.columns; ++i) out[i] += it->second[i];
    }

    // Streams one tensor's bytes. Large tensors repeat a pool of random rows: the content of a
    // weight does not change the speed of the kernels that read it, and generating billions of
    // values would make the benchmark models take minutes to write.
    void writeTensor(const TensorPlan& plan, std::FILE* file) {
        const std::int64_t poolRows = plan.rows * plan.columns > (std::int64_t{1} << 25) ? 16 : plan.rows;
        std::vector<float> values(static_cast<std::size_t>(poolRows * plan.columns));
        for (std::int64_t r = 0; r < poolRows; ++r) fillRow(plan, r, values.data() + r * plan.columns);
        const std::size_t rowBytes = ggml_row_size(plan.type, plan.columns);
        std::vector<std::uint8_t> pool(rowBytes * poolRows);
        ggml_quantize_chunk(plan.type, values.data(), pool.data(), 0, poolRows, plan.columns, nullptr);
        const bool planted = plan.fill == TensorPlan::embedding || plan.fill == TensorPlan::output;
        std::vector<float> single(plan.columns);
        std::vector<std::uint8_t> singleBytes(rowBytes);
        for (std::int64_t r = 0; r < plan.rows; ++r) {
            const std::uint8_t* bytes = pool.data() + (r % poolRows) * rowBytes;
            const auto& rows = plan.fill == TensorPlan::embedding ? embeddingRows_ : outputRows_;
            if (planted && poolRows < plan.rows && rows.count(static_cast<int>(r))) {
                fillRow(plan, r, single.data());
                ggml_quantize_chunk(plan.type, single.data(), singleBytes.data(), 0, 1, plan.columns, nullptr);
                bytes = singleBytes.data();
            }
            if (std::fwrite(bytes, 1, rowBytes, file) != rowBytes) throw std::runtime_error("write failed");
        }
    }

private:
    const TestModelOptions& options_;
    Random random_;
    std::map<int, std::vector<float>> embeddingRows_;
    std::map<int, std::vector<float>> outputRows_;
};

void setMetadata(gguf_context* gguf, const TestModelShape& s, const Tokenizer& tokenizer) {
    gguf_set_val_str(gguf, "general.architecture", "qwen3");
    gguf_set_val_str(gguf, "general.name", "Quibo test model");
    gguf_set_val_u32(gguf, "general.file_type", s.quantized ? 15 /* Q4_K_M */ : 0);
    gguf_set_val_u32(gguf, "qwen3.context_length", s.contextLength);
    gguf_set_val_u32(gguf, "qwen3.embedding_length", s.embedding);
    gguf_set_val_u32(gguf, "qwen3.block_count", s.layers);
    gguf_set_val_u32(gguf, "qwen3.feed_forward_length", s.feedForward);
    gguf_set_val_u32(gguf, "qwen3.attention.head_count", s.heads);
    gguf_set_val_u32(gguf, "qwen3.attention.head_count_kv", s.kvHeads);
    gguf_set_val_u32(gguf, "qwen3.attention.key_length", s.headSize);
    gguf_set_val_u32(gguf, "qwen3.attention.value_length", s.headSize);
    gguf_set_val_f32(gguf, "qwen3.rope.freq_base", 1000000.0f);
    gguf_set_val_f32(gguf, "qwen3.attention.layer_norm_rms_epsilon", 1e-6f);

    gguf_set_val_str(gguf, "tokenizer.ggml.model", "gpt2");
    gguf_set_val_str(gguf, "tokenizer.ggml.pre", "qwen2");
    std::vector<const char*> tokens, merges;
    for (const auto& t : tokenizer.tokens) tokens.push_back(t.c_str());
    for (const auto& m : tokenizer.merges) merges.push_back(m.c_str());
    gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
    gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, tokenizer.types.data(), tokenizer.types.size());
    gguf_set_arr_str(gguf, "tokenizer.ggml.merges", merges.data(), merges.size());
    gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", tokenizer.ids.at("<|im_end|>"));
    gguf_set_val_u32(gguf, "tokenizer.ggml.padding_token_id", tokenizer.ids.at("<|endoftext|>"));
    gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", tokenizer.ids.at("<|endoftext|>"));
    gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", false);
    gguf_set_val_str(gguf, "tokenizer.chat_template", tokenizer.chatTemplate.c_str());
}

}  // namespace

TestModelShape qwen3_1_7BShape() {
    return {.embedding = 2048, .layers = 28, .heads = 16, .kvHeads = 8, .headSize = 128, .feedForward = 6144,
            .contextLength = 40960, .vocabSize = 151936, .quantized = true};
}

TestModelShape qwen3_4BShape() {
    return {.embedding = 2560, .layers = 36, .heads = 32, .kvHeads = 8, .headSize = 128, .feedForward = 9728,
            .contextLength = 40960, .vocabSize = 151936, .quantized = true};
}

std::filesystem::path qwen3TokenizerDirectory() {
    return QUIBO_QWEN3_TOKENIZER_DIR;
}

void writeTestModel(const std::filesystem::path& file, const TestModelOptions& options) {
    const Tokenizer tokenizer = readTokenizer(options.shape.vocabSize);
    Writer writer(options, tokenizer);
    // A planted answer needs its own output matrix; the released models tie it to the embedding.
    const bool tied = options.answer == TestModelAnswer::noise && options.shape.quantized;
    const auto plans = tensorPlans(options.shape, tied);

    std::unique_ptr<gguf_context, decltype(&gguf_free)> gguf(gguf_init_empty(), gguf_free);
    setMetadata(gguf.get(), options.shape, tokenizer);
    ggml_init_params params{plans.size() * ggml_tensor_overhead(), nullptr, true};
    std::unique_ptr<ggml_context, decltype(&ggml_free)> tensors(ggml_init(params), ggml_free);
    for (const auto& plan : plans) {
        ggml_tensor* t = plan.rows == 1 ? ggml_new_tensor_1d(tensors.get(), plan.type, plan.columns)
                                        : ggml_new_tensor_2d(tensors.get(), plan.type, plan.columns, plan.rows);
        ggml_set_name(t, plan.name.c_str());
        gguf_add_tensor(gguf.get(), t);
    }

    std::filesystem::create_directories(file.parent_path());
    const auto temporary = file.parent_path() / (".writing-" + std::to_string(::getpid()) + "-" + file.filename().string());
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(temporary.c_str(), "wb"), std::fclose);
    if (!out || !gguf_write_to_file_ptr(gguf.get(), out.get(), true)) throw std::runtime_error("cannot write " + file.string());
    const std::size_t alignment = gguf_get_alignment(gguf.get());
    const std::vector<char> zeros(alignment, 0);
    for (const auto& plan : plans) {
        writer.writeTensor(plan, out.get());
        const std::size_t size = ggml_row_size(plan.type, plan.columns) * plan.rows;
        const std::size_t padding = (alignment - size % alignment) % alignment;
        std::fwrite(zeros.data(), 1, padding, out.get());
    }
    if (std::fflush(out.get()) != 0) throw std::runtime_error("cannot write " + file.string());
    out.reset();
    std::filesystem::rename(temporary, file);
}

std::filesystem::path sharedTestModel(TestModelAnswer answer) {
    const char* name = answer == TestModelAnswer::noise        ? "noise.gguf"
                       : answer == TestModelAnswer::jsonObject ? "json-object.gguf"
                                                               : "endless.gguf";
    const auto file = std::filesystem::path(QUIBO_BINARY_DIR) / "test-models" / name;
    if (!std::filesystem::exists(file)) {
        TestModelOptions options;
        options.answer = answer;
        writeTestModel(file, options);
    }
    return file;
}

}  // namespace quibo::testing
