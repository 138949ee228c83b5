#include "PromptEngineering/RunCancellation.hpp"

#include "PromptEngineering/LLMProvider.hpp"

namespace lumeno::RunCancellation {

namespace {

thread_local const CancellationToken* current = nullptr;

}  // namespace

Scope::Scope(const CancellationToken& token) : token_(token), outer_(current) { current = &token_; }

Scope::~Scope() { current = outer_; }

void check() {
    if (current && current->isCancelled()) throw LLMError::cancelled();
}

}  // namespace lumeno::RunCancellation
