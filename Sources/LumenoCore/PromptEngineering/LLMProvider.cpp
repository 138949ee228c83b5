#include "PromptEngineering/LLMProvider.hpp"

namespace lumeno {

LLMError::LLMError(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

LLMError LLMError::unavailable(const std::string& message) {
    return LLMError(Kind::unavailable, message, "The local model could not run: " + message);
}

LLMError LLMError::invalidResponse(const std::string& message) {
    return LLMError(Kind::invalidResponse, message, "The local model returned an invalid prompt plan: " + message);
}

LLMError LLMError::modelNotInstalled() {
    return LLMError(Kind::modelNotInstalled, {}, "Download the local Qwen model in Settings before optimizing.");
}

LLMError LLMError::cancelled() { return LLMError(Kind::cancelled, {}, "Optimization was cancelled."); }

}  // namespace lumeno
