#pragma once

// Keeps the planning model from slipping specifics into the prompt that nothing in the user's
// material supports: file names, identifiers, paths, numbers, libraries. A specific is
// supported when the request, its confirmed requirements or the workspace context contains
// it. Binding lines that carry an unsupported specific are taken out (into the optional
// suggestions), and the specifics are reported. Word rules: pure, and never failing.

#include "PromptEngineering/ModelPlan.hpp"
#include "PromptEngineering/RequestAnalysis.hpp"
#include "Workspace/RetrievedContext.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::InventionGuard {

// Abbreviations the key-term patterns pick up as file-like names ("e.g." → "e.g") that are
// never specifics. Lower case.
const std::set<std::string, std::less<>>& ignored();

struct Result {
    ModelPlan plan;
    // Lines taken out of binding sections, in the order taken, without case-insensitive repeats.
    std::vector<std::string> demoted;
    // The unsupported specifics, in the order found, without case-insensitive repeats.
    std::vector<std::string> unverified;
    // The unverified specifics that stand only in the suggestions the guard kept: nothing was
    // removed for them. In the order of `unverified`.
    std::vector<std::string> suggestedOnly;

    // Up to three texts for the user: the demoted lines first, then the specifics taken out of
    // binding lines, then those left only among the optional suggestions.
    std::vector<std::string> notices() const;
    bool hasViolations() const;

    bool operator==(const Result&) const = default;
};

// The texts a specific may be found in: the request with its confirmed requirements, then the
// workspace name, languages, frameworks, notes and each component's name, path, files,
// symbols and routes.
std::vector<std::string> sources(const RequestAnalysis& analysis, const RetrievedContext& context);

// The specifics of the text that the joined support text does not contain. Integers in
// `allowedNumbers`, a count after "after" ("retry after 2 seconds") and a list marker ("2. ")
// are supported wherever they stand.
std::vector<std::string> unsupportedSpecifics(std::string_view text, std::string_view sources,
                                              const std::set<std::int64_t>& allowedNumbers);

// The guarded copy of the plan. Lines that bind the agent (objective, requirements,
// constraints, missing information, tasks, criteria, verification) lose their unsupported
// specifics; criteria, verification steps, tasks and suggestions tolerate invented numbers.
Result apply(const ModelPlan& plan, const RequestAnalysis& analysis, const RetrievedContext& context,
             const std::set<std::int64_t>& allowedNumbers = {});

}  // namespace lumeno::InventionGuard
