#include "PromptEngineering/ClausePredicates.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace lumeno;
using SemanticValidator::Directive;

namespace {

Directive directiveOn(const std::string& clause) {
    auto found = SemanticValidator::parse(clause);
    return found.empty() ? Directive{} : found.front();
}

}  // namespace

TEST(ClausePredicatesTests, IsObservation) {
    struct Case { const char* clause; bool observation; };
    const Case cases[] = {
        {"Then verify the banner disappears", true},
        {"Please now check the logs", true},
        {"Add a unit test for the parser", true},
        {"Write specs covering the retries", true},
        {"Add a retry to the fetch", false},
        {"add handling for the case where the unit is missing", false},  // "unit" at position 7
        {"", false},
        {"then also", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        EXPECT_EQ(Lex::isObservation(c.clause), c.observation);
    }
}

TEST(ClausePredicatesTests, AssertsConcreteOutcome) {
    struct Case { const char* clause; bool asserts; };
    const Case cases[] = {
        {"Verify that the request is retried", true},
        {"Ensure the upload resumes after reconnecting", true},
        {"Make sure that it works", false},
        {"Show a toast", false},  // an outcome word, but no trigger before it
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        EXPECT_EQ(Lex::assertsConcreteOutcome(c.clause), c.asserts);
    }
}

TEST(ClausePredicatesTests, MatchesObjectNeedsEveryNumber) {
    struct Case { const char* clause; std::vector<std::string> object; bool matches; };
    const Case cases[] = {
        {"anything at all", {}, true},
        {"cap retries at 3", {"retry", "3"}, true},
        {"retry the upload", {"retry", "3"}, false},
        {"use 3 workers", {"retry", "3"}, true},  // every number, then half suffices
        {"update the settings screen", {"setting", "screen", "layout"}, false},
        {"update the settings screen layout", {"setting", "screen", "layout"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        Directive d{Directive::Kind::preserve, "", "", c.object, "", std::nullopt, ""};
        EXPECT_EQ(Lex::matchesObject(Lex::words(c.clause), d), c.matches);
    }
}

TEST(ClausePredicatesTests, ChangesStructurally) {
    struct Case { const char* clause; const char* directive; bool changes; };
    const Case cases[] = {
        {"Rename the settings screen", "keep the settings screen", true},
        {"Show a toast when the login screen loads", "keep the login screen unchanged", true},
        {"Add logging while keeping the cache", "keep the cache", false},
        {"Add caching that the login screen shows", "keep the login screen", false},
        {"Add a banner while the progress bar fills", "keep the progress bar", true},
        {"Add a retry using the existing API client", "don't change the API", false},
        {"Update the API docs", "don't change the API", true},
        {"Update the README with the settings screen steps", "keep the settings screen", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        EXPECT_EQ(Lex::changesStructurally(Lex::words(c.clause), directiveOn(c.directive)), c.changes);
    }
    Directive empty{Directive::Kind::preserve, "", "", {}, "", std::nullopt, ""};
    EXPECT_FALSE(Lex::changesStructurally(Lex::words("add a settings screen"), empty));
}

TEST(ClausePredicatesTests, ConflictingCountReadsRetriesAndAttempts) {
    struct Case { const char* text; std::int64_t limit; std::optional<std::string> conflict; };
    const Case cases[] = {
        {"2 retries", 2, std::nullopt},
        {"3 attempts", 2, std::nullopt},  // attempts are one more than retries
        {"4 attempts", 2, "4 attempts"},
        {"call it 3 times", 2, std::nullopt},
        {"retry it 3 times", 2, "3 times"},
        {"Retry 2 times, at most 5 Retries", 2, "5 retries"},
        {"retry 99999999999999999999 times", 2, std::nullopt},  // does not fit: counts nothing
        {"9223372036854775807 attempts", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {"3 attempts", std::numeric_limits<std::int64_t>::max(), "3 attempts"},
        {"no count here", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lex::conflictingCount(c.text, c.limit), c.conflict);
    }
}

TEST(ClausePredicatesTests, ReplacingConflictingCountRewritesOnlyTheCounts) {
    struct Case { const char* text; std::int64_t limit; const char* result; };
    const Case cases[] = {
        {"retry up to 5 times", 3, "retry up to 3 times"},
        {"give up after 6 attempts", 3, "give up after 4 attempts"},
        {"give up after 4 attempts", 3, "give up after 4 attempts"},
        {"3 retries", 3, "3 retries"},
        {"2 retries", 1, "1 retry"},
        {"Do  5 Retries, then  9tries «ok» 3 retries.", 2, "Do  2 retries, then  3 tries «ok» 2 retries."},
        {"7 attempts", std::numeric_limits<std::int64_t>::max(), "9223372036854775808 attempts"},
        {"", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Lex::replacingConflictingCount(c.text, c.limit, "retries"), c.result);
    }
}
