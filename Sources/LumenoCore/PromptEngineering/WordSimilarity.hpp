#pragma once

// The lexical toolkit through which every comparison of plan lines goes, in the pipeline and in the
// plan validation rules alike: one tokeniser with a tiny stemmer and the measures built on it.
// Results must not drift, since both sides rely on the same verdicts.

#include "Workspace/RetrievedContext.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::PromptOptimizer {

// The lower-cased runs of letters and numbers, each lightly stemmed ("queries" → "query",
// "tests" → "test", every form of "paginate" → "paginate").
std::set<std::string> normalizedWords(std::string_view text);
// Whether the content words of both overlap by at least two thirds of all of them. Symmetric.
bool semanticallySimilar(std::string_view a, std::string_view b);
// The share of the content words of a that occur among the words of b; 0 when a has none.
double groundedWordCoverage(std::string_view a, std::string_view b);
// The items without later repeats, compared lower-cased and without surrounding punctuation and
// spaces (line breaks count).
std::vector<std::string> dedupe(const std::vector<std::string>& items);
// The items that repeat neither one of the others nor an item already kept.
std::vector<std::string> nonRedundant(const std::vector<std::string>& items, const std::vector<std::string>& others);
// Whether two constraint lines state the same rule: similar wording, one directive each with the
// same kind and verb and largely the same object, or each covering three quarters of the other.
bool sameConstraint(std::string_view a, std::string_view b);
// The role sentence used when the model gives no usable one.
std::string defaultRole(const RetrievedContext& context);

}  // namespace lumeno::PromptOptimizer
