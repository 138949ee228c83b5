#pragma once

// The language-model runtime: llama.cpp on the CPU. A `LlamaModel` is one GGUF file in
// memory; a `LlamaSession` is the context that generates with it. Neither knows about Qt or
// threads: the model manager runs them on its worker threads, one generation at a time per
// session.

#include "PromptEngineering/CancellationToken.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct llama_model;
struct llama_context;
struct llama_vocab;

namespace quibo {

// A failure of the runtime; `what()` is a sentence the user may see.
class LlamaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loading was stopped by the caller (its progress callback answered false).
class LlamaLoadCancelled : public std::runtime_error {
public:
    LlamaLoadCancelled() : std::runtime_error("Loading the model was cancelled.") {}
};

class LlamaModel {
public:
    // Called with the fraction loaded, 0 to 1, on the loading thread; answering false stops
    // the load, which then throws `LlamaLoadCancelled`.
    using Progress = std::function<bool(float fraction)>;

    // Loads a GGUF file; throws `LlamaError` with the runtime's reason when it cannot.
    static std::shared_ptr<LlamaModel> load(const std::filesystem::path& file, const Progress& progress = {});

    ~LlamaModel();
    LlamaModel(const LlamaModel&) = delete;
    LlamaModel& operator=(const LlamaModel&) = delete;

    // Tokens of plain text: no special tokens are added or recognised in it.
    std::vector<int> tokenize(std::string_view text) const;

    // The chat with `userMessage` as its single user message, in the model's chat form (chatml
    // for Qwen3), ending with the opened assistant turn.
    std::string chatPrompt(std::string_view userMessage) const;

    // Tokens of a chat prompt, its special tokens recognised.
    std::vector<int> tokenizeChat(std::string_view chat) const;

    int trainedContextLength() const;
    std::uint64_t sizeInBytes() const;
    llama_model* handle() const { return model_; }
    const llama_vocab* vocab() const { return vocab_; }

private:
    explicit LlamaModel(llama_model* model);
    std::vector<int> tokenize(std::string_view text, bool parseSpecial) const;

    llama_model* model_;
    const llama_vocab* vocab_;
};

class LlamaSession {
public:
    // The least context a generation gets (the key-value cache the generation parameters ask
    // for, and the size `prepare` creates), and the room kept for an answer whose length has no
    // cap of its own (a token limit of 0).
    static constexpr int minimumContext = 4096;
    static constexpr int uncappedAnswerRoom = 2048;
    static constexpr int batchSize = 512;
    // The fixed generation parameters: the nucleus of 0.9 of the probability at temperature 0.2.
    static constexpr float temperature = 0.2f;
    static constexpr float topP = 0.9f;

    enum class End {
        endOfAnswer,  // the model closed its turn
        tokenLimit,   // `maxTokens` generated, or the context is full
        stopped,      // the piece handler asked to stop
        cancelled,    // the cancellation flag was seen
    };

    struct Result {
        End end = End::endOfAnswer;
        int promptTokens = 0;     // tokens of the whole chat prompt
        int reusedTokens = 0;     // of those, already in the context from an earlier generation
        int generatedTokens = 0;  // tokens sampled, the one that ended the answer excluded
    };

    // Receives each piece of generated text, whole UTF-8 characters only; answers true to stop.
    using PieceHandler = std::function<bool(std::string_view piece)>;

    // `threads` 0 chooses by the model's size (`threadCountFor`). Each answer is drawn with a
    // fresh random seed, or with `seed` every time when one is given (tests that compare the
    // answers of two sessions).
    explicit LlamaSession(std::shared_ptr<LlamaModel> model, int threads = 0, std::optional<std::uint32_t> seed = std::nullopt);
    ~LlamaSession();
    LlamaSession(const LlamaSession&) = delete;
    LlamaSession& operator=(const LlamaSession&) = delete;

    // Generates the answer to `prompt` as a fresh chat. At most `maxTokens` tokens are
    // generated; 0 means no cap but the context window. `cancellation` is checked during prompt
    // processing and before each piece. Throws `LlamaError` when the prompt cannot fit into
    // the model's trained context or decoding fails.
    Result generate(std::string_view prompt, int maxTokens, const lumeno::CancellationToken& cancellation,
                    const PieceHandler& onPiece);

    // Creates the context of `minimumContext` tokens (the model's trained context when that is
    // shorter) and runs one token through it, so that llama.cpp allocates and clears its cache
    // and starts its threads now rather than in the first generation. Part of loading the
    // model; does nothing when the context exists. Throws `LlamaError` when the context cannot
    // be allocated.
    void prepare();

    const LlamaModel& model() const { return *model_; }
    // Tokens now held in the context, reusable by the next generation.
    int cachedTokenCount() const { return cachedCount_.load(); }
    // The size of the context, 0 before `prepare` or the first generation.
    int contextSize() const;

    // Physical cores: llama.cpp gains nothing from a core's second hardware thread.
    static int physicalCoreCount();
    // One thread per 64 MB of weights, up to the physical cores: every token ends in a barrier
    // of all threads, so splitting a small model's little work costs more than it saves, and
    // a thread that the system deschedules stalls all the others.
    static int threadCountFor(const LlamaModel& model);

private:
    void ensureContext(int tokens);
    void decode(int* tokens, int count, const lumeno::CancellationToken& cancellation, bool& aborted);
    void forgetFrom(std::size_t position);

    std::shared_ptr<LlamaModel> model_;
    int threads_;
    std::optional<std::uint32_t> seed_;
    llama_context* context_ = nullptr;
    std::vector<int> cached_;  // the tokens whose keys and values the context holds, in order
    std::atomic<int> cachedCount_{0};
};

// Length of the longest prefix of `bytes` that ends on a whole UTF-8 character: a character
// split across two tokens is handed on only once it is complete.
std::size_t completeUtf8Length(std::string_view bytes);

// Starts llama.cpp once per process and keeps its log quiet; the last error it logged is
// kept for the messages of failed loads.
void initializeLlamaBackend();
std::string lastLlamaError();

}  // namespace quibo
