#include "PromptEngineering/StemIndex.hpp"

#include "PromptEngineering/Lex.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace lumeno;
using Lex::StemIndex;

namespace {

// What the index stands for: every position compared with the stem.
StemIndex::Found pairwise(const std::vector<std::string>& stems, const std::vector<std::size_t>& marks,
                          const std::string& stem) {
    StemIndex::Found out;
    for (std::size_t p = 0; p < stems.size(); ++p) {
        if (!Lex::sameStems(stems[p], stem)) continue;
        if (!out.found()) out.first = p;
        out.last = p;
        out.leastMark = std::min(out.leastMark, marks[p]);
    }
    return out;
}

// Stems from few characters, so that many share long openings and differ in their last one or
// by a final "e": lengths 1 to 9, letters with an accent precomposed and as a combining mark
// (one character either way), and a letter of two bytes.
std::string stemFrom(std::mt19937& random) {
    static const std::vector<std::string> characters{"a", "b", "e", "e", "n", "\u00e9", "e\u0301", "\u00df", "1"};
    std::uniform_int_distribution<std::size_t> length(1, 9), pick(0, characters.size() - 1);
    std::string out;
    for (std::size_t n = length(random); n > 0; --n) out += characters[pick(random)];
    return out;
}

}  // namespace

TEST(StemIndex, FindsWhatComparingEveryPositionFinds) {
    std::mt19937 random(51);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> stems;
        std::vector<std::size_t> marks;
        std::uniform_int_distribution<int> size(0, 120), mark(0, 3);
        for (int n = size(random); n > 0; --n) {
            stems.push_back(stemFrom(random));
            marks.push_back(mark(random) == 0 ? StemIndex::none : static_cast<std::size_t>(random() % 500));
        }
        const StemIndex index(stems, marks);
        std::vector<std::string> questions = stems;
        for (int n = 0; n < 60; ++n) questions.push_back(stemFrom(random));
        questions.insert(questions.end(), {"", "e", "aaaaaaaaaaaa", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"});
        for (const std::string& stem : questions) {
            SCOPED_TRACE("round " + std::to_string(round) + ", stem \"" + stem + "\"");
            const StemIndex::Found expected = pairwise(stems, marks, stem), found = index.find(stem);
            EXPECT_EQ(found.first, expected.first);
            EXPECT_EQ(found.last, expected.last);
            EXPECT_EQ(found.leastMark, expected.leastMark);
        }
    }
}

TEST(StemIndex, LongStemsMatchUpToTheLastCharacterOfTheShorter) {
    const std::vector<std::string> stems{"screen", "screenshot", "scree", "scre", "settinge", "setting", "tab"};
    const StemIndex index(stems, {StemIndex::none, 7, StemIndex::none, 3, StemIndex::none, StemIndex::none, 9});
    struct Case {
        const char* stem;
        std::size_t first, last, leastMark;
    };
    const std::size_t none = StemIndex::none;
    const Case cases[] = {
        {"screen", 0, 2, 7},      // "screenshot" shares all of it, "scree" all but its own last
        {"screws", 2, 2, none},   // only "scree" shares all but its own last character
        {"scre", 2, 3, 3},        // a short stem matches itself and itself with a final "e"
        {"setting", 4, 5, none},
        {"tabe", 6, 6, 9},
        {"layout", none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const StemIndex::Found found = index.find(c.stem);
        EXPECT_EQ(found.first, c.first);
        EXPECT_EQ(found.last, c.last);
        EXPECT_EQ(found.leastMark, c.leastMark);
    }
}
