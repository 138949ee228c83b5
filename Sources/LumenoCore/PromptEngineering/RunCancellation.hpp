#pragma once

// Cancel reaching the local stages of an optimization run. The rules of the pipeline take no
// token: they are pure functions that any caller may run, and most callers cannot be cancelled.
// A run (and the making of its cache key) installs its token for its own thread with a Scope,
// and the long loops of those stages (over a request's sentences, clauses, rules and terms, the
// words of one clause, and a plan's lines) call check(), which ends a cancelled run there with
// LLMError::cancelled(). A regular-expression search over a long text is given up with the run
// as well, even within one long try at one place (the text kit asks), so a check after it ends
// the run at once. Outside a run, check() does nothing, so the
// rules stay total for every other caller.
//
//     RunCancellation::Scope scope(cancellation);   // in PromptOptimizer::optimize
//     for (const std::string& clause : clauses) { RunCancellation::check(); … }

#include "PromptEngineering/CancellationToken.hpp"

namespace lumeno::RunCancellation {

// Makes (a copy of) `token` the current run's on this thread until the scope ends; scopes nest.
class Scope {
public:
    explicit Scope(const CancellationToken& token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    CancellationToken token_;
    const CancellationToken* outer_;
};

// Throws LLMError::cancelled() when this thread runs inside a Scope whose token was cancelled.
void check();

}  // namespace lumeno::RunCancellation
