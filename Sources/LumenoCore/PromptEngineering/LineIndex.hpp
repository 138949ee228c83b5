#pragma once

// Lines filed by their content words, so that the rules can ask which of many lines a text
// matches without comparing it with every one: a request of thousands of rules meets a plan of
// thousands of lines in time that grows with their number rather than its square. Each question
// gives the verdict of the pairwise test it stands for, pair for pair:
//   similar          PromptOptimizer::semanticallySimilar(line, text)
//   coveredByText    PromptOptimizer::groundedWordCoverage(line, text) >= share
//   coversText       PromptOptimizer::groundedWordCoverage(text, line) >= share
//
// Every such match needs a least number of shared words, so a matching pair always shares one of
// the rarest few words of the side whose size fixes that number (sort each side's words from
// rarest to commonest the same way: if none of those rarest ones were shared, the rest would be
// too few). A line is filed only under the words a match may need of it, and a text looks only
// under the words a match may need of it; only the lines found there are compared. How common a
// word is, is counted once, over the lines given at the start and the texts that will be asked
// about; a word seen later counts as rarer than all, which keeps every order already used.
//
// How the composer keeps the success criteria that no stated rule repeats:
//     const LineIndex rules(LineIndex::Match::similar, plan.constraints, plan.successCriteria);
//     for (const auto& criterion : plan.successCriteria)
//         if (!rules.any(criterion)) kept.push_back(criterion);
//
// Not thread-safe: a question marks the lines it has compared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumeno {

class LineIndex {
public:
    enum class Match { similar, coveredByText, coversText };

    // Files `lines`; `asked` are the texts that will be asked about or added later, read only to
    // count how common their words are. `share` is the coverage tests' threshold, above 0: a
    // match that needs no shared word cannot be found by words.
    LineIndex(Match match, const std::vector<std::string>& lines, const std::vector<std::string>& asked = {},
              double share = 0);

    void add(std::string_view line);
    // Whether some filed line matches `text`.
    bool any(std::string_view text) const;
    // The position of the first filed line that matches `text`, in the order they were filed.
    std::optional<std::size_t> first(std::string_view text) const;
    std::size_t size() const { return lines_.size(); }

private:
    // A word's place in the order from rarest to commonest: how many of the counted texts hold
    // it, then when it was first seen. Fixed once given, so a filed line's rarest words stay so.
    struct Rank {
        std::uint32_t count = 0;
        std::uint32_t id = 0;
        auto operator<=>(const Rank&) const = default;
    };
    using Ranks = std::vector<Rank>;

    Ranks ranksOf(const std::set<std::string>& words, bool assignNew);
    Ranks ranksOf(const std::set<std::string>& words) const;
    void file(Ranks ranks);
    // How many of a line's rarest words it is filed under, and how many of a text's rarest words
    // are looked under.
    std::size_t filedCount(std::size_t size) const;
    std::size_t probedCount(std::size_t size) const;
    bool matches(std::size_t textSize, std::size_t lineSize, std::size_t shared) const;
    // What a search does after a match: end, or go on with the lines of the text's next word.
    enum class Next { stop, nextWord };
    // Calls `found` with each filed line that matches, word by word and under each word in the
    // order the lines were filed, leaving a word's lines at the first that `wanted` refuses.
    template <typename Wanted, typename Found>
    void search(std::string_view text, Wanted wanted, Found found) const;

    Match match_;
    double share_;
    std::unordered_map<std::string, Rank> ranks_;
    std::uint32_t nextID_ = 0;
    std::vector<Ranks> lines_;
    // Lines by each word they are filed under (by the word's id).
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> filed_;
    // The question each line was last compared in, so that a line found under several of a
    // text's words is compared once.
    mutable std::vector<std::uint64_t> comparedIn_;
    mutable std::uint64_t questions_ = 0;
};

}  // namespace lumeno
