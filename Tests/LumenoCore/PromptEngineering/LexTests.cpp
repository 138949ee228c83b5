#include "PromptEngineering/Lex.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumeno;
using Words = std::vector<std::string>;

TEST(LexTests, StemAppliesOneSuffixRuleAndKeepsThreeCharacters) {
    struct Case { const char* word; const char* stem; };
    const Case cases[] = {
        {"retries", "retry"}, {"flies", "fly"},     {"ties", "tie"},       {"uses", "use"},       {"sing", "sing"},
        {"testing", "test"},  {"handled", "handl"}, {"caches", "cach"},    {"counts", "count"},   {"this", "thi"},
        {"its", "its"},       {"existing", "exist"}, {"retried", "retri"}, {"using", "using"},    {"doing", "doing"},
        {"Testing", "test"},  {"", ""},              {"ÉCOLES", "écol"},   {"cafés", "café"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Lex::stem(c.word), c.stem);
    }
}

TEST(LexTests, WordsAndContentSplitAtNonLettersAndDropStopWords) {
    struct Case { const char* text; Words words; Words content; };
    const Case cases[] = {
        {"Requests timed out, don't retry!", {"request", "timeout", "dont", "retry"}, {"request", "timeout", "dont", "retry"}},
        {"a UI for it", {"a", "ui", "for", "it"}, {"ui"}},
        // Stop entries that stemming changes keep their stems as content words.
        {"this existing API is also its own", {"thi", "exist", "api", "is", "also", "its", "own"}, {"thi", "exist", "api", "own"}},
        {"user_id/api-v2.json Times Out", {"user", "id", "api", "v2", "json", "timeout"}, {"user", "id", "api", "v2", "json", "timeout"}},
        {"Don’t créer l’écran", {"dont", "créer", "lécran"}, {"dont", "créer", "lécran"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lex::words(c.text), c.words);
        EXPECT_EQ(Lex::content(c.text), c.content);
    }
}

TEST(LexTests, SameIsLooseAndSymmetric) {
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"", "", true},
        {"cache", "cached", true},         // cach + "e"
        {"handled", "handle", true},
        {"changing", "change", true},
        {"retried", "retry", true},        // five characters, last one differs
        {"notification", "notify", true},  // shorter stem of six, five shared
        {"test", "text", false},           // shorter than five and different
        {"cancel", "candle", false},
        {"retry", "return", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(Lex::same(c.a, c.b), c.same);
        EXPECT_EQ(Lex::same(c.b, c.a), c.same);
    }
}

TEST(LexTests, StemsMadeOnceGiveTheSameVerdictsAndTheirOpeningsNeverMissAPair) {
    struct Case { const char* a; const char* b; };
    const Case cases[] = {
        {"cache", "cached"}, {"retried", "retry"}, {"notification", "notify"}, {"classes", "class"},  // "class" → "clas"
        {"a", "ae"},         {"ae", "a"},          {"abe", "abee"},            {"écoles", "écolier"},
        {"test", "text"},    {"retry", "return"},  {"cafés", "cafe"},          {"x", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        const std::string x = Lex::stem(c.a);
        const std::string y = Lex::stem(c.b);
        EXPECT_EQ(Lex::sameStems(x, y), Lex::same(c.a, c.b));
        EXPECT_EQ(Lex::mentionsStem(Lex::stems({c.a, "unrelated"}), y), Lex::mentions({c.a, "unrelated"}, c.b));
        if (Lex::same(c.a, c.b)) {
            EXPECT_NE(Lex::openings({x}) & Lex::openingBit(y), 0u);
        }
    }
    EXPECT_DOUBLE_EQ(Lex::coverageOfStems(Lex::stems({"retry", "retry", "upload", "api"}), Lex::stems({"retried", "api"})),
                     0.75);
}

TEST(LexTests, StemsThatAreTheSameAlwaysShareAKey) {
    // Every pair of these stems, the same or not: short ones and their "e" forms, long ones
    // that differ in their last character, letters beyond ASCII and a word of digits.
    const Words words{"", "e", "a", "ae", "abe", "abee", "cache", "cached", "caching", "retry", "retried",
                      "notification", "notify", "notified", "class", "classes", "écoles", "écolier", "écolière",
                      "cafés", "cafe", "café", "test", "text", "tests", "return", "upload", "uploading", "2024",
                      "20245", "handle", "handled", "handler", "implementation", "implemented"};
    const Words stems = Lex::stems(words);
    for (const std::string& x : stems)
        for (const std::string& y : stems) {
            if (!Lex::sameStems(x, y)) continue;
            const Words keysX = Lex::stemKeys(x);
            const Words keysY = Lex::stemKeys(y);
            EXPECT_TRUE(std::any_of(keysX.begin(), keysX.end(), [&](const std::string& k) {
                return std::find(keysY.begin(), keysY.end(), k) != keysY.end();
            })) << x << " ~ " << y;
        }
}

TEST(LexTests, CoverageCountsRepeatsAndEmptyListIsCovered) {
    EXPECT_DOUBLE_EQ(Lex::coverage({}, {}), 1.0);
    EXPECT_DOUBLE_EQ(Lex::coverage({}, {"x"}), 1.0);
    EXPECT_DOUBLE_EQ(Lex::coverage({"retry"}, {}), 0.0);
    EXPECT_DOUBLE_EQ(Lex::coverage({"retry", "retry", "upload", "api"}, {"retried", "api"}), 0.75);
    EXPECT_TRUE(Lex::mentions({"show", "notifications"}, "notify"));
    EXPECT_FALSE(Lex::mentions({}, "notify"));
}

TEST(LexTests, WordClassPredicatesStemThroughSame) {
    EXPECT_TRUE(Lex::prescribes(Lex::words("the upload is retried"), false));
    EXPECT_FALSE(Lex::prescribes(Lex::words("errors are handled gracefully"), false));
    EXPECT_TRUE(Lex::prescribes(Lex::words("errors are handled gracefully"), true));
    EXPECT_TRUE(Lex::observes(Lex::words("measuring the latency")));
    EXPECT_FALSE(Lex::observes(Lex::words("add a cache")));
    EXPECT_TRUE(Lex::isInterface(Lex::words("the public APIs and endpoints")));
    EXPECT_FALSE(Lex::isInterface(Lex::words("the settings screen")));
}

TEST(LexTests, StatusClassesKeepOrderAndRepeats) {
    EXPECT_EQ(Lex::statusClasses("retry on 5XX but not on 404 or 600"), (Words{"5xx", "404"}));
    EXPECT_EQ(Lex::statusClasses("404, 4xx, then 404 again; 1234 is no code"), (Words{"404", "4xx", "404"}));
    EXPECT_TRUE(Lex::statusClasses("").empty());
}

TEST(LexTests, WordListsHoldTheirEntries) {
    EXPECT_EQ(Lex::stop().size(), 39u);
    EXPECT_EQ(Lex::changeVerbs().size(), 16u);
    EXPECT_EQ(Lex::introduceVerbs().size(), 30u);
    EXPECT_EQ(Lex::observeLeads().size(), 34u);
    EXPECT_EQ(Lex::phraseBreakers().size(), 25u);
    EXPECT_TRUE(Lex::verbLexicon().contains("wire"));
    EXPECT_TRUE(Lex::verbLexicon().contains("highlight"));  // from the introduce verbs
    EXPECT_TRUE(Lex::verbLexicon().contains("understand"));  // from the observe leads
}
