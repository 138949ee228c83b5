#include "Text/Text.hpp"
#include "Text/Util.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace lumeno;

TEST(RegexTests, InvalidPatternNeverMatchesAndNeverThrows) {
    text::Regex broken("(unclosed");
    EXPECT_FALSE(broken.valid());
    EXPECT_FALSE(broken.matches("(unclosed"));
    EXPECT_TRUE(broken.allMatches("anything").empty());
    EXPECT_EQ(broken.replaceAll("keep me", "x"), "keep me");
    EXPECT_FALSE(text::matches("x", "[z-a]"));
}

TEST(RegexTests, InlineCaseInsensitivityLookBehindAndSearchAnywhere) {
    EXPECT_TRUE(text::matches("Please DON'T touch", "(?i)don't"));
    EXPECT_FALSE(text::matches("Please DON'T touch", "don't"));
    EXPECT_TRUE(text::matches("Please DON'T touch", "don't", true));
    // The slash-path rule of request analysis relies on a negative look-behind.
    auto paths = text::allMatches("see /api/login and x)/nope", "(?<![\\w)\\]])(/[\\w/:{}\\[\\]-]+)");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].group(1), "/api/login");
}

TEST(RegexTests, MatchesReportGroupsAndByteOffsetsPastMultiByteText) {
    auto all = text::allMatches("café 12ms, naïve 7s", "(\\d+)(ms|s)?");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, "12ms");
    EXPECT_EQ(all[0].group(2), "ms");
    EXPECT_EQ(all[1].text, "7s");
    EXPECT_EQ(std::string("café 12ms, naïve 7s").substr(all[1].start, all[1].end - all[1].start), "7s");
    auto optional = text::firstMatch("ab", "(a)(x)?b");
    ASSERT_TRUE(optional);
    EXPECT_FALSE(optional->groups[1].has_value());
}

TEST(RegexTests, ReplaceSplitAndEscape) {
    EXPECT_EQ(text::replaceAll("fooBar bazQux", "([a-z0-9])([A-Z])", "$1 $2"), "foo Bar baz Qux");
    EXPECT_EQ(text::regex("\\s*,\\s*").split("a , b,c"), (std::vector<std::string>{"a", "b", "c"}));
    std::string literal = "a.b*(c)\\E?";
    EXPECT_TRUE(text::matches("x a.b*(c)\\E? y", text::escapePattern(literal)));
    EXPECT_FALSE(text::matches("aXb*(c)\\E?", text::escapePattern(literal)));
}

TEST(RegexTests, SharedCacheIsSafeUnderConcurrentFirstUse) {
    std::vector<std::thread> threads;
    std::atomic<int> hits{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                if (text::matches("retry " + std::to_string(j), "(?i)RETRY \\d+")) ++hits;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(hits, 400);
}

// One try at one place can backtrack along a whole pasted line: a search whose work is given up
// ends during that try, not after it. The question here says "go on" only before the search.
TEST(RegexTests, OneLongTryIsGivenUpWithItsWork) {
    static int questions = 0;
    const auto askedBefore = [] { return ++questions > 1; };
    const std::string line = "x" + std::string(300000, 'a') + "yz";
    const text::Regex anchored("^.*x.*y.*z");
    ASSERT_TRUE(anchored.matches(line));
    text::setSearchInterruption(askedBefore);
    const bool found = anchored.matches(line);
    text::setSearchInterruption(nullptr);
    EXPECT_FALSE(found) << "the try went on after its work was given up";
    EXPECT_GT(questions, 1);
}

// Pieces in turn along one line find what the pieces joined by ".*" find: a later piece may start
// where the one before ended, reads its word boundary against the characters before it, and may
// not stand past any character "." leaves out.
TEST(RegexTests, PiecesInOrderOnOneLineFindWhatTheJoinedPatternFinds) {
    const text::Regex no("(?i)no"), bugs("(?i)\\b(?:bugs|issues)\\b"), introduced("(?i)introduced");
    const std::vector<const text::Regex*> pieces{&no, &bugs, &introduced};
    const text::Regex joined("(?i)no.*\\b(?:bugs|issues)\\b.*introduced");
    struct Case {
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"No bugs were introduced", true},
        {"nobugs introduced", false},  // no word boundary before "bugs", though it opens the rest of the line
        {"no issues introduced; no bugs", true},
        {"introduced no bugs", false},
        {"no bugs", false},
        {"", false},
        {"no bugs were\nintroduced", false},
        {"no bugs were\rintroduced", false},
        {"no bugs were\vintroduced", false},
        {"no bugs were\fintroduced", false},
        {"no bugs were\u0085introduced", false},
        {"no bugs were\u2028introduced", false},
        {"no bugs were\u2029introduced", false},
        {"no bugs were\tintroduced\u00a0", true},
        {"no\nno bugs\nbugs introduced\nno, bugs or issues: none introduced", true},
        {"caf\u00e9 no, na\u00efve issues \U0001F600 introduced", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(joined.matches(c.text), c.found);
        EXPECT_EQ(text::matchesInOrder(c.text, pieces), c.found);
    }
    const text::Regex broken("(unclosed");
    EXPECT_FALSE(text::matchesInOrder("no bugs introduced", {&no, &broken}));
    EXPECT_FALSE(text::matchesInOrder("no bugs introduced", {}));
}

TEST(GraphemeTests, LengthsAndSlicesCountUserPerceivedCharacters) {
    const std::string combining = "e\xCC\x81";  // e + combining acute
    EXPECT_EQ(text::length(combining), 1u);
    EXPECT_EQ(text::length("👩‍👩‍👧"), 1u);
    EXPECT_EQ(text::length("a\r\nb"), 3u);
    EXPECT_EQ(text::prefix(combining + "x", 1), combining);
    EXPECT_EQ(text::suffix("ab" + combining, 1), combining);
    EXPECT_EQ(text::dropLast("abc", 5), "");
    EXPECT_EQ(text::prefix("ab", 10), "ab");
}

TEST(GraphemeTests, ShortenedKeepsAFewLinesAndCharactersAndMarksTheCut) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::string combining = "e\xCC\x81";
    const Case cases[] = {
        {"short", "short"},
        {"abcdefghijkl", "abcdefghijkl"},             // exactly the characters allowed
        {"abcdefghijklm", "abcdefghijk\u2026"},       // one more: the ellipsis takes the last place
        {"one\ntwo\nthree", "one\ntwo\u2026"},        // two lines allowed
        {"one\ntwo", "one\ntwo"},
        {"abc\ndef   \nghi", "abc\ndef\u2026"},        // blanks before the cut are dropped
        {std::string(13, 'x').replace(0, 1, combining), combining + std::string(10, 'x') + "\u2026"},
        {std::string(1 << 20, 'z'), std::string(11, 'z') + "\u2026"},
        {"\xFF\xFEok", "\xEF\xBF\xBD\xEF\xBF\xBDok"},  // repaired, not cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(text::shortened(c.text, 12, 2), c.shown);
    }
}

TEST(GraphemeTests, BoundariesAreByteOffsetsOfEveryCharacter) {
    struct Case {
        std::string text;
        std::vector<std::size_t> bounds;
    };
    const Case cases[] = {
        {"", {0}},
        {"ab", {0, 1, 2}},
        {"a\r\nb", {0, 1, 3, 4}},
        {"\"e\xCC\x81\"", {0, 1, 4, 5}},
        {"\"\xCC\x81x", {0, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::graphemeBoundaries(c.text), c.bounds);
    }
}

TEST(CaseTests, FullUnicodeCaseMappingAndContainment) {
    EXPECT_EQ(text::upper("straße"), "STRASSE");
    EXPECT_EQ(text::lower("ÉCOLE"), "école");
    EXPECT_EQ(text::capitalizeFirst("émile"), "Émile");
    EXPECT_TRUE(text::containsCaseInsensitive("Fix the STRASSE map", "strasse"));
    EXPECT_FALSE(text::containsCaseInsensitive("abc", ""));
    EXPECT_EQ(text::foldCase("Fix the STRAßE Map"), "fix the strasse map");
    EXPECT_EQ(text::foldCase("ReadMe.MD"), "readme.md");
}

TEST(ClassTests, LettersAndNumbersBeyondAscii) {
    EXPECT_TRUE(text::isLetter(U'é'));
    EXPECT_TRUE(text::isLetter(U'ж'));
    EXPECT_FALSE(text::isLetter(U'3'));
    EXPECT_TRUE(text::isNumber(U'٣'));
    EXPECT_FALSE(text::isLetterOrNumber(U'-'));
}

TEST(SplittingTests, LinesSentencesTrimsAndWords) {
    EXPECT_EQ(text::lines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(text::lines("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(text::sentences("Add a retry. Keep the API!  Done?"),
              (std::vector<std::string>{"Add a retry.", "Keep the API!", "Done?"}));
    EXPECT_TRUE(text::sentences("   ").empty());
    EXPECT_EQ(text::trim("\t a b \n"), "a b \n");
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\n\t a b \r\n"), "a b");
    EXPECT_EQ(text::words(" a\tb\nc  "), (std::vector<std::string>{"a", "b", "c"}));
    // Blanks beyond ASCII trim and part words too; the first words are had without the rest.
    EXPECT_EQ(text::trimWhitespaceAndNewlines("\u3000\u00A0a\u2028b\u2029 "), "a\u2028b");
    EXPECT_EQ(text::words("un\u00A0deux\u3000trois quatre cinq", 2), (std::vector<std::string>{"un", "deux"}));
    EXPECT_EQ(text::wordCount(" un\u00A0deux\u3000trois\n\n"), 3u);
    EXPECT_EQ(text::wordCount(""), 0u);
    EXPECT_TRUE(text::containsAny("decide", {"xyz", "ci"}));
    EXPECT_FALSE(text::containsAny("decide", {"cider", "ides"}));
}

TEST(SplittingTests, InvalidUtf8BecomesReplacementCharacters) {
    const std::string bad = std::string("ok\xFF\xFE") + "end";
    EXPECT_FALSE(text::isValidUtf8(bad));
    EXPECT_EQ(text::sanitizeUtf8(bad), "ok\xEF\xBF\xBD\xEF\xBF\xBD" "end");
    EXPECT_TRUE(text::matches(bad, "end$"));
    EXPECT_EQ(text::trimWhitespaceAndNewlines(" \xFF" + bad + "\xFE "),
              "\xEF\xBF\xBD" "ok\xEF\xBF\xBD\xEF\xBF\xBD" "end\xEF\xBF\xBD");
    EXPECT_EQ(text::words("a\xFF b"), (std::vector<std::string>{"a\xEF\xBF\xBD", "b"}));
    EXPECT_GT(text::length(bad), 0u);
}

// Sought all at once, as the key terms of a long request are in its prompt: each needle's answer
// is what contains() says of it, needles inside, around and after one another included.
TEST(ContainmentTests, ManyNeedlesInOnePassAgreeWithContains) {
    EXPECT_EQ(text::containsEach("the retry banner", {"retry", "banner", "try b", "ban", "", "the retry banners", "y"}),
              (std::vector<bool>{true, true, true, true, true, false, true}));
    EXPECT_EQ(text::containsEach("", {"", "a"}), (std::vector<bool>{true, false}));
    EXPECT_TRUE(text::containsEach("anything", {}).empty());

    std::mt19937 random(7);
    const std::vector<std::string> pieces{"a", "b", "ab", "\u00e9", "e\u0301", "\n"};
    const auto make = [&](std::size_t most) {
        std::string out;
        for (std::size_t n = std::uniform_int_distribution<std::size_t>(0, most)(random); n > 0; --n)
            out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 500; ++round) {
        const std::string haystack = make(40);
        std::vector<std::string> needles;
        for (int n = 0; n < 12; ++n) needles.push_back(make(5));
        const std::vector<bool> found = text::containsEach(haystack, needles);
        ASSERT_EQ(found.size(), needles.size());
        for (std::size_t i = 0; i < needles.size(); ++i)
            EXPECT_EQ(found[i], text::contains(haystack, needles[i])) << "\"" << needles[i] << "\" in \"" << haystack << "\"";
    }
}

TEST(NumberTests, CheckedIntegerParsing) {
    struct Case { const char* text; std::optional<std::int64_t> value; };
    const Case cases[] = {
        {"42", 42}, {"-7", -7}, {"+3", 3}, {"", std::nullopt}, {"12a", std::nullopt},
        {"9223372036854775807", INT64_MAX}, {"99999999999999999999", std::nullopt}, {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::parseInt(c.text), c.value);
    }
}

TEST(UtilTests, UuidsDigestsAndDates) {
    UUID id = UUID::random();
    std::string s = id.string();
    EXPECT_EQ(s.size(), 36u);
    EXPECT_EQ(s, text::upper(s));
    EXPECT_EQ(UUID::parse(text::lower(s)), id);
    EXPECT_FALSE(UUID::parse("not-a-uuid"));
    EXPECT_FALSE(UUID::parse("0123456789AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_GT(now(), 1.7e9);
}
