#include "PromptEngineering/LineIndex.hpp"

#include "PromptEngineering/PromptOptimizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lumeno;
using Match = LineIndex::Match;

namespace {

// Lines built from a small vocabulary, so that many pairs share words: some common to almost
// every line, some rare, word counts from one to seven, repeats, stop words, plural forms that
// normalize to the same word, and lines without any content word.
std::vector<std::string> structuredLines() {
    const std::vector<std::string> common{"change", "keep", "screen", "layout"};
    const std::vector<std::string> rare{"invoice", "coupon", "audit", "cart", "session", "export", "billing"};
    std::vector<std::string> lines{"", "the and of", "Keep it.", "coupons", "Coupon!"};
    for (int i = 0; i < 140; ++i) {
        std::string line;
        const int words = 1 + i % 7;
        for (int w = 0; w < words; ++w) {
            const int pick = (i * 7 + w * 3) % 11;
            const std::string word = pick < 4 ? common[static_cast<std::size_t>(pick)] : rare[static_cast<std::size_t>(pick - 4)];
            line += (w ? " the " : "") + word + (i % 5 == 0 && w == 0 ? "s" : "");
        }
        // Words that only the later lines hold.
        if (i > 70 && i % 4 == 0) line += " zeta" + std::to_string(i % 3);
        lines.push_back(line);
    }
    return lines;
}

bool pairwise(Match match, double share, const std::string& line, const std::string& text) {
    switch (match) {
    case Match::similar: return PromptOptimizer::semanticallySimilar(line, text);
    case Match::coveredByText: return PromptOptimizer::groundedWordCoverage(line, text) >= share;
    case Match::coversText: return PromptOptimizer::groundedWordCoverage(text, line) >= share;
    }
    return false;
}

}  // namespace

TEST(LineIndex, GivesThePairwiseVerdictForEveryLineAndText) {
    struct Case {
        const char* name;
        Match match;
        double share;
    };
    const Case cases[] = {
        {"similar", Match::similar, 0},
        {"covered by the text, half", Match::coveredByText, 0.5},
        {"covered by the text, all", Match::coveredByText, 1.0},
        {"covering the text, 55%", Match::coversText, 0.55},
        {"covering the text, three quarters", Match::coversText, 0.75},
    };
    const std::vector<std::string> lines = structuredLines();
    // Half the lines are filed at the start, the rest asked about and then added one by one, as
    // the optimizer's de-duplication does; words first seen late must not hide a match.
    const std::vector<std::string> filed(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2));
    const std::vector<std::string> later(lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2), lines.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineIndex index(c.match, filed, {later.begin(), later.begin() + 10}, c.share);
        std::vector<std::string> held = filed;
        for (const std::string& text : later) {
            std::optional<std::size_t> first;
            for (std::size_t i = 0; i < held.size() && !first; ++i)
                if (pairwise(c.match, c.share, held[i], text)) first = i;
            ASSERT_EQ(index.first(text), first) << text;
            ASSERT_EQ(index.any(text), first.has_value()) << text;
            index.add(text);
            held.push_back(text);
        }
        EXPECT_EQ(index.size(), lines.size());
    }
}
