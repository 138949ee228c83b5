#include "PromptEngineering/WordSimilarity.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace po = lumeno::PromptOptimizer;
using lumeno::RetrievedContext;
using Strings = std::vector<std::string>;
using Words = std::set<std::string>;

TEST(WordSimilarity, NormalizedWordsSplitAtNonLettersAndStemLightly) {
    struct Case { const char* text; Words words; };
    const Case cases[] = {
        {"Doesn't work", {"doesn", "t", "work"}},
        {"Paginated queries", {"paginate", "query"}},
        {"Pages", {"page"}},
        {"process", {"proces"}},
        {"ties bus class", {"tie", "bus", "clas"}},  // "ties" is too short for "ies" but loses its "s"
        {"pagination PAGINATING", {"paginate"}},
        {"user_id/v2-API", {"user", "id", "v2", "api"}},
        {"Café\u0301s naïve ①", {"café\u0301", "naïve", "①"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(po::normalizedWords(c.text), c.words);
    }
}

TEST(WordSimilarity, SimilarityAndCoverageIgnoreStopWords) {
    EXPECT_TRUE(po::semanticallySimilar("retry the request on timeout", "Retries requests"));
    EXPECT_FALSE(po::semanticallySimilar("retry the request on timeout", "retry upload"));
    EXPECT_FALSE(po::semanticallySimilar("to the and of", "to the and of"));
    EXPECT_FALSE(po::semanticallySimilar("", "retry"));
    EXPECT_TRUE(po::semanticallySimilar("Add pagination", "add paginated"));

    const char* request = "When the upload fails, retry the request three times and then show an error banner.";
    EXPECT_DOUBLE_EQ(po::groundedWordCoverage("Retry the upload", request), 1.0);
    EXPECT_LT(po::groundedWordCoverage(request, "Retry the upload"), 0.3);
    EXPECT_DOUBLE_EQ(po::groundedWordCoverage("the and of", request), 0.0);
    EXPECT_DOUBLE_EQ(po::groundedWordCoverage("keep logs", "logs"), 0.5);
}

TEST(WordSimilarity, DedupeKeysOnLowerCasedTextWithoutOuterPunctuationOrSpaces) {
    EXPECT_EQ(po::dedupe({"Keep the API stable.", "keep the api stable", "  Keep the API stable!",
                          "Keep the API stable.\n"}),
              (Strings{"Keep the API stable.", "Keep the API stable.\n"}));
    EXPECT_EQ(po::dedupe({"", "...", "b", " B "}), (Strings{"", "b"}));
}

TEST(WordSimilarity, NonRedundantDropsRepeatsOfOthersAndOfKeptItems) {
    EXPECT_EQ(po::nonRedundant({"Retry the request on timeout", "retry requests on timeouts", "Log failures"}, {}),
              (Strings{"Retry the request on timeout", "Log failures"}));
    EXPECT_EQ(po::nonRedundant({"Log failures", "the", "the"}, {"log every failure"}), (Strings{"the", "the"}));
    EXPECT_TRUE(po::nonRedundant({}, {"x"}).empty());
}

TEST(WordSimilarity, DefaultRoleNamesWorkspaceAndStack) {
    struct Case { const char* name; Strings languages; Strings frameworks; const char* role; };
    const Case cases[] = {
        {"Shop", {"TypeScript"}, {"React", "Redux"},
         "You are a senior engineer working in the `Shop` repository (React, Redux). Make focused, "
         "production-quality changes that follow the existing patterns."},
        {"Shop", {}, {"A", "B", "C", "D", "E"},
         "You are a senior engineer working in the `Shop` repository (A, B, C, D). Make focused, "
         "production-quality changes that follow the existing patterns."},
        {"", {"Swift", "C"}, {},
         "You are a senior engineer working in the current repository (Swift, C). Make focused, "
         "production-quality changes that follow the existing patterns."},
        {"", {}, {},
         "You are a senior engineer working in the current repository. Make focused, production-quality changes "
         "that follow the existing patterns."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        RetrievedContext context;
        context.workspaceName = c.name;
        context.languages = c.languages;
        context.frameworks = c.frameworks;
        EXPECT_EQ(po::defaultRole(context), c.role);
    }
}

TEST(WordSimilarity, SameConstraintBySimilarityObjectOrMutualCoverage) {
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"Keep the API stable", "keep the api stable!", true},
        // Same kind and verb, objects overlap by two thirds, while neither covers three quarters.
        {"Don't touch the database schema", "Never touch the schema of the database", true},
        {"Don't touch the database schema", "Never touch the schema of the database tables", false},
        // No directive at all: decided by coverage both ways.
        {"retry failed uploads twice", "retry failed uploads later", true},
        {"retry failed uploads twice", "retry uploads", false},
        {"Don't add new dependencies", "Never install new dependencies", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(po::sameConstraint(c.a, c.b), c.same);
        EXPECT_EQ(po::sameConstraint(c.b, c.a), c.same);
    }
}
