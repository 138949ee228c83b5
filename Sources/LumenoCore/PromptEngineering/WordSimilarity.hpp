#pragma once

// The word-similarity helpers are static members of PromptOptimizer (normalizedWords,
// semanticallySimilar, groundedWordCoverage, dedupe, nonRedundant, sameConstraint, defaultRole);
// their implementation is WordSimilarity.cpp. Rules that only compare lines may include this.

#include "PromptEngineering/PromptOptimizer.hpp"
