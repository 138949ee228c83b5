#pragma once

// One clause of a plan line, and the cutting of a line into clauses and their rejoining, so a
// rule can drop the one clause that breaks a request directive and keep the rest of the line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

struct Clause {
    // The clause, trimmed of horizontal white space.
    std::string text;
    // The separator exactly as it stood before the clause (", and ", "; ", " but "); after a
    // sentence end only the white space, the period staying with the clause before. Empty for
    // the first clause.
    std::string lead;

    // The clauses of one line; never empty (a line with no cut is one clause).
    static std::vector<Clause> split(std::string_view line);
    // Whether a word (lower-cased, unstemmed) can open a new clause after a comma or "and".
    static bool startsVerbPhrase(std::string_view word);
    // The line rebuilt from the clauses kept, following the original's capital and final
    // period; absent when nothing was kept.
    static std::optional<std::string> join(const std::vector<Clause>& clauses, std::string_view original);

    bool operator==(const Clause&) const = default;
};

}  // namespace lumeno
