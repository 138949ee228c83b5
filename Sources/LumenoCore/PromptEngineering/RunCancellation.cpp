#include "PromptEngineering/RunCancellation.hpp"

#include "PromptEngineering/LLMProvider.hpp"
#include "Text/Text.hpp"

namespace lumeno::RunCancellation {

namespace {

thread_local const CancellationToken* current = nullptr;

bool cancelledHere() { return current && current->isCancelled(); }

}  // namespace

Scope::Scope(const CancellationToken& token) : token_(token), outer_(current) {
    // A long search inside a run's stage (a regular expression over a pasted megabyte) is
    // given up with the run, not only the loops around it.
    static const bool searchesAsk = (text::setSearchInterruption(&cancelledHere), true);
    (void)searchesAsk;
    current = &token_;
}

Scope::~Scope() { current = outer_; }

void check() {
    if (current && current->isCancelled()) throw LLMError::cancelled();
}

}  // namespace lumeno::RunCancellation
