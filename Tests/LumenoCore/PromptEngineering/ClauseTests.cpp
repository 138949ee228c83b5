#include "PromptEngineering/Clause.hpp"

#include <gtest/gtest.h>

using namespace lumeno;
using Clauses = std::vector<Clause>;

namespace lumeno {
void PrintTo(const Clause& c, std::ostream* os) { *os << "{\"" << c.text << "\", lead \"" << c.lead << "\"}"; }
}  // namespace lumeno

TEST(ClauseTests, SplitCutsOnlyBeforeVerbPhrasesSemicolonsAndSentenceEnds) {
    struct Case { const char* line; Clauses clauses; };
    const Case cases[] = {
        {"Add a retry, and log each failure.", {{"Add a retry", ""}, {"log each failure.", ", and "}}},
        {"Keep the API stable while caching responses", {{"Keep the API stable", ""}, {"caching responses", " while "}}},
        {"Show errors, warnings and hints", {{"Show errors, warnings and hints", ""}}},
        {"Cache results; log misses", {{"Cache results", ""}, {"log misses", "; "}}},
        {"Cache results;  42 misses", {{"Cache results", ""}, {"42 misses", ";  "}}},
        {"Fix the crash. Add a test", {{"Fix the crash.", ""}, {"Add a test", " "}}},
        {"  Fix the crash!  Then retry  ", {{"Fix the crash!", ""}, {"Then retry", "  "}}},
        // A sentence end wins over "and" at the same place, and the piece between two cuts still counts.
        {"Fix the crash!  and then retry", {{"Fix the crash!", ""}, {"and", "  "}, {"retry", " then "}}},
        {"Parse it, then sing, and also sync", {{"Parse it, then sing", ""}, {"also sync", ", and "}}},
        {"", {{"", ""}}},
        {";", {{";", ""}}},
        {"; fix it", {{"fix it", "; "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Clause::split(c.line), c.clauses);
    }
}

TEST(ClauseTests, StartsVerbPhrase) {
    struct Case { const char* word; bool starts; };
    const Case cases[] = {
        {"", false},      {"also", true},     {"first", true},  {"log", true},      {"retried", true},
        {"handles", true}, {"caching", true}, {"sing", false},  {"warnings", false}, {"hints", false},
        {"errors", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Clause::startsVerbPhrase(c.word), c.starts);
    }
}

TEST(ClauseTests, JoinFollowsTheOriginalsCapitalAndPeriod) {
    struct Case { Clauses clauses; const char* original; std::optional<std::string> joined; };
    const Case cases[] = {
        {{}, "Anything.", std::nullopt},
        {{{"update the docs", ""}}, "Update the docs.", "Update the docs."},
        {{{"update the docs", ""}}, "update the docs", "update the docs"},
        {{{"log misses;", "; "}, {"retry", ""}}, "Cache results; log misses; retry.", "Log misses retry."},
        {{{"Add a retry", ""}, {"log each failure.", ", and "}}, "Add a retry, and log each failure.",
         "Add a retry, and log each failure."},
        {{{"über alles", ""}}, "Über alles", "Über alles"},
        {{{"écran", ""}}, "1. write it", "écran"},
        {{{"x", ""}}, "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original);
        EXPECT_EQ(Clause::join(c.clauses, c.original), c.joined);
    }
}

TEST(ClauseTests, JoinOfSplitGivesTheLineBack) {
    for (const char* line : {"Add a retry, and log each failure.", "Fix the crash. Add a test", "Cache results; log misses",
                             "Keep the API stable while caching responses"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Clause::join(Clause::split(line), line), line);
    }
}
