#include "Services/Inference/LlamaRuntime.hpp"

#include "Services/Inference/NucleusSampler.hpp"

#include <llama.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <utility>

namespace quibo {

namespace {

std::mutex logMutex;
std::string lastError;

void logCallback(ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR || !text) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    std::lock_guard lock(logMutex);
    lastError = std::move(line);
}

}  // namespace

std::size_t completeUtf8Length(std::string_view bytes) {
    std::size_t end = bytes.size();
    // A character is at most 4 bytes: only the last 3 can belong to an unfinished one.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
        std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        if (length > back) end = bytes.size() - back;
        break;
    }
    return end;
}

void initializeLlamaBackend() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(logCallback, nullptr);
        llama_backend_init();
    });
}

std::string lastLlamaError() {
    std::lock_guard lock(logMutex);
    return lastError;
}

// MARK: - Model

std::shared_ptr<LlamaModel> LlamaModel::load(const std::filesystem::path& file, const Progress& progress) {
    initializeLlamaBackend();
    struct Callback {
        const Progress* progress;
        bool stopped = false;
    } callback{&progress};

    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    params.progress_callback = [](float fraction, void* data) {
        auto* callback = static_cast<Callback*>(data);
        if (*callback->progress && !(*callback->progress)(fraction)) callback->stopped = true;
        return !callback->stopped;
    };
    params.progress_callback_user_data = &callback;

    llama_model* model = llama_model_load_from_file(file.c_str(), params);
    if (callback.stopped) {
        if (model) llama_model_free(model);
        throw LlamaLoadCancelled();
    }
    if (!model) {
        std::string reason = lastLlamaError();
        throw LlamaError("The model file " + file.filename().string() + " could not be loaded" +
                         (reason.empty() ? "." : ": " + reason));
    }
    return std::shared_ptr<LlamaModel>(new LlamaModel(model));
}

LlamaModel::LlamaModel(llama_model* model) : model_(model), vocab_(llama_model_get_vocab(model)) {}

LlamaModel::~LlamaModel() {
    llama_model_free(model_);
}

std::vector<int> LlamaModel::tokenize(std::string_view text) const {
    return tokenize(text, false);
}

std::vector<int> LlamaModel::tokenizeChat(std::string_view chat) const {
    return tokenize(chat, true);
}

std::vector<int> LlamaModel::tokenize(std::string_view text, bool parseSpecial) const {
    std::vector<llama_token> tokens(text.size() + 8);
    int count = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                               static_cast<int32_t>(tokens.size()), true, parseSpecial);
    if (count < 0) {
        if (count == INT32_MIN) throw LlamaError("The text is too long to be read by the local model.");
        tokens.resize(-count);
        count = llama_tokenize(vocab_, text.data(), static_cast<int32_t>(text.size()), tokens.data(),
                               static_cast<int32_t>(tokens.size()), true, parseSpecial);
    }
    tokens.resize(std::max(count, 0));
    return tokens;
}

std::string LlamaModel::chatPrompt(std::string_view userMessage) const {
    const std::string content(userMessage);
    const llama_chat_message message{"user", content.c_str()};
    const char* tmpl = llama_model_chat_template(model_, nullptr);
    std::vector<char> buffer(content.size() * 2 + 256);
    int length = llama_chat_apply_template(tmpl, &message, 1, true, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (length > static_cast<int>(buffer.size())) {
        buffer.resize(length);
        length = llama_chat_apply_template(tmpl, &message, 1, true, buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    if (length < 0) throw LlamaError("The model's chat template is not supported.");
    return std::string(buffer.data(), length);
}

int LlamaModel::trainedContextLength() const {
    return llama_model_n_ctx_train(model_);
}

std::uint64_t LlamaModel::sizeInBytes() const {
    return llama_model_size(model_);
}

// MARK: - Session

int LlamaSession::physicalCoreCount() {
    std::set<std::pair<std::string, std::string>> cores;
    for (unsigned cpu = 0; cpu < 4096; ++cpu) {
        const auto topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::ifstream package(topology + "physical_package_id"), core(topology + "core_id");
        if (!package || !core) break;
        std::string p, c;
        package >> p;
        core >> c;
        cores.emplace(p, c);
    }
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    const int count = cores.empty() ? hardware : static_cast<int>(cores.size());
    return std::clamp(count, 1, std::max(hardware, 1));
}

int LlamaSession::threadCountFor(const LlamaModel& model) {
    const auto bySize = static_cast<int>(std::min<std::uint64_t>(model.sizeInBytes() / (64u << 20), 1024));
    return std::clamp(bySize, 1, physicalCoreCount());
}

LlamaSession::LlamaSession(std::shared_ptr<LlamaModel> model, int threads, std::optional<std::uint32_t> seed)
    : model_(std::move(model)), threads_(threads > 0 ? threads : threadCountFor(*model_)), seed_(seed) {}

LlamaSession::~LlamaSession() {
    if (context_) llama_free(context_);
}

int LlamaSession::contextSize() const {
    return context_ ? static_cast<int>(llama_n_ctx(context_)) : 0;
}

void LlamaSession::prepare() {
    if (context_) return;
    ensureContext(std::min(minimumContext, model_->trainedContextLength()));
    llama_token token = llama_vocab_bos(model_->vocab());
    if (token == LLAMA_TOKEN_NULL) token = 0;
    const int status = llama_decode(context_, llama_batch_get_one(&token, 1));
    llama_memory_clear(llama_get_memory(context_), true);
    if (status != 0) throw LlamaError("The local model failed to start (llama.cpp status " + std::to_string(status) + ").");
}

void LlamaSession::ensureContext(int tokens) {
    if (context_ && static_cast<int>(llama_n_ctx(context_)) >= tokens) return;
    // Whole steps of the least size, so that a run of ever longer requests rebuilds it rarely.
    const int trained = model_->trainedContextLength();
    tokens = std::min((tokens + minimumContext - 1) / minimumContext * minimumContext, std::max(trained, tokens));

    // A larger context takes over the keys and values of the smaller one, so the instructions'
    // prefix survives a long request. They are copied out before the old context is freed, so
    // the two caches are never in memory together.
    std::vector<std::uint8_t> kept;
    std::vector<int> keptTokens;
    if (context_) {
        if (!cached_.empty()) {
            kept.resize(llama_state_seq_get_size(context_, 0));
            kept.resize(llama_state_seq_get_data(context_, kept.data(), kept.size(), 0));
            if (!kept.empty()) keptTokens = cached_;
        }
        llama_free(context_);
        context_ = nullptr;
        cached_.clear();
        cachedCount_ = 0;
    }
    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<uint32_t>(tokens);
    params.n_batch = batchSize;
    params.n_ubatch = batchSize;
    params.n_seq_max = 1;
    params.n_threads = threads_;
    params.n_threads_batch = threads_;
    params.type_k = GGML_TYPE_F16;
    params.type_v = GGML_TYPE_F16;
    params.no_perf = true;
    context_ = llama_init_from_model(model_->handle(), params);
    if (!context_) {
        const std::string reason = lastLlamaError();
        throw LlamaError("The local model could not allocate its context" + (reason.empty() ? "." : ": " + reason));
    }
    if (!kept.empty() && llama_state_seq_set_data(context_, kept.data(), kept.size(), 0) != 0) {
        cached_ = std::move(keptTokens);
        cachedCount_ = static_cast<int>(cached_.size());
    } else if (!kept.empty()) {
        llama_memory_clear(llama_get_memory(context_), true);  // half-restored is worse than empty
    }
}

void LlamaSession::forgetFrom(std::size_t position) {
    llama_memory_t memory = llama_get_memory(context_);
    if (!llama_memory_seq_rm(memory, 0, static_cast<llama_pos>(position), -1)) {
        llama_memory_clear(memory, true);
        position = 0;
    }
    cached_.resize(std::min(position, cached_.size()));
    cachedCount_ = static_cast<int>(cached_.size());
}

void LlamaSession::decode(int* tokens, int count, const lumeno::CancellationToken& cancellation, bool& aborted) {
    const int status = llama_decode(context_, llama_batch_get_one(tokens, count));
    if (status == 0) {
        cached_.insert(cached_.end(), tokens, tokens + count);
        cachedCount_ = static_cast<int>(cached_.size());
        return;
    }
    // Whatever part of the batch did reach the context is dropped, so `cached_` stays exact.
    forgetFrom(cached_.size());
    if (status == 2 || cancellation.isCancelled()) {
        aborted = true;
        return;
    }
    throw LlamaError("The local model failed while generating (llama.cpp status " + std::to_string(status) + ").");
}

LlamaSession::Result LlamaSession::generate(std::string_view prompt, int maxTokens, const lumeno::CancellationToken& cancellation,
                                            const PieceHandler& onPiece) {
    Result result;
    std::vector<int> tokens = model_->tokenizeChat(model_->chatPrompt(prompt));
    result.promptTokens = static_cast<int>(tokens.size());
    const int trained = model_->trainedContextLength();
    if (tokens.empty()) throw LlamaError("The request is empty.");
    if (result.promptTokens + 1 > trained) {
        throw LlamaError("The request is too long for the local model: it takes " + std::to_string(result.promptTokens) +
                         " tokens, and the model reads at most " + std::to_string(trained) + ".");
    }
    // Sized for the prompt and its whole answer, so that nothing of the instructions at the
    // start ever has to make room for the end.
    const int room = maxTokens > 0 ? maxTokens : uncappedAnswerRoom;
    ensureContext(std::min(std::max(minimumContext, result.promptTokens + room), trained));
    const int contextTokens = contextSize();

    // The instructions at the start of every prompt are the same, so the keys and values of
    // the longest common prefix are kept from the last generation. Attention is causal, so
    // they are exactly what a fresh evaluation would compute; at least one token is always
    // evaluated to get the logits of the next.
    std::size_t common = 0;
    while (common < cached_.size() && common < tokens.size() && cached_[common] == tokens[common]) ++common;
    common = std::min(common, tokens.size() - 1);
    forgetFrom(common);
    result.reusedTokens = static_cast<int>(cached_.size());

    llama_set_abort_callback(
        context_, [](void* data) { return static_cast<const lumeno::CancellationToken*>(data)->isCancelled(); },
        const_cast<lumeno::CancellationToken*>(&cancellation));
    struct ResetAbort {
        llama_context* context;
        ~ResetAbort() { llama_set_abort_callback(context, nullptr, nullptr); }
    } resetAbort{context_};

    bool aborted = false;
    for (std::size_t position = cached_.size(); position < tokens.size();) {
        if (cancellation.isCancelled()) {
            result.end = End::cancelled;
            return result;
        }
        const int count = static_cast<int>(std::min<std::size_t>(batchSize, tokens.size() - position));
        decode(tokens.data() + position, count, cancellation, aborted);
        if (aborted) {
            result.end = End::cancelled;
            return result;
        }
        position += count;
    }

    // A fresh seed for every answer, as llama.cpp's default seed gave.
    NucleusSampler sampler(temperature, topP, seed_ ? *seed_ : std::random_device{}());
    const llama_vocab* vocab = model_->vocab();
    const auto vocabularySize = static_cast<std::size_t>(llama_vocab_n_tokens(vocab));
    std::string pending;
    char buffer[256];
    auto flush = [&] {
        // Bytes of a character the answer never finished: shown as the replacement character.
        if (!pending.empty()) onPiece("\xEF\xBF\xBD");
        pending.clear();
    };
    while (true) {
        if (cancellation.isCancelled()) {
            result.end = End::cancelled;
            return result;
        }
        if ((maxTokens > 0 && result.generatedTokens >= maxTokens) ||
            static_cast<int>(cached_.size()) >= contextTokens) {
            flush();
            result.end = End::tokenLimit;
            return result;
        }
        llama_token token = sampler.sample({llama_get_logits_ith(context_, -1), vocabularySize});
        if (llama_vocab_is_eog(vocab, token)) {
            flush();
            result.end = End::endOfAnswer;
            return result;
        }
        ++result.generatedTokens;
        int length = llama_token_to_piece(vocab, token, buffer, sizeof buffer, 0, false);
        if (length < 0) length = 0;
        pending.append(buffer, length);
        const std::size_t complete = completeUtf8Length(pending);
        if (complete > 0) {
            if (cancellation.isCancelled()) {
                result.end = End::cancelled;
                return result;
            }
            const std::string piece = pending.substr(0, complete);
            pending.erase(0, complete);
            if (onPiece(piece)) {
                result.end = End::stopped;
                return result;
            }
        }
        if (maxTokens > 0 && result.generatedTokens >= maxTokens) continue;  // no need to evaluate it
        decode(&token, 1, cancellation, aborted);
        if (aborted) {
            result.end = End::cancelled;
            return result;
        }
    }
}

}  // namespace quibo
