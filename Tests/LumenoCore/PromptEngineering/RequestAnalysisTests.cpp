#include "PromptEngineering/RequestAnalysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumeno::RequestAnalysis;
using lumeno::TaskType;
using Strings = std::vector<std::string>;

TEST(RequestAnalysis, ReadsTheRateLimitRequestWhole) {
    RequestAnalysis a("  Add rate limiting to /api/login and /api/signup. If a user fails 5 times, "
                      "lock the account for 15 minutes.\n");
    EXPECT_EQ(a.text, "Add rate limiting to /api/login and /api/signup. If a user fails 5 times, lock the "
                      "account for 15 minutes.");
    EXPECT_EQ(a.intent, "Add rate limiting to /api/login and /api/signup.");
    EXPECT_EQ(a.keyTerms, (Strings{"/api/login", "/api/signup", "5", "15"}));
    EXPECT_EQ(a.taskType, TaskType::bugfix);
    EXPECT_TRUE(a.hasConditions);
    EXPECT_FALSE(a.mentionsTests);
    EXPECT_TRUE(a.constraints.empty());
    EXPECT_EQ(a.complexity, 4);
}

TEST(RequestAnalysis, EmptyOrBlankTextGivesAnEmptyAnalysis) {
    for (const char* blank : {"", "  \n\t "}) {
        SCOPED_TRACE(blank);
        RequestAnalysis a(blank, {"", "  "});
        EXPECT_EQ(a, RequestAnalysis());
    }
}

TEST(RequestAnalysis, ConfirmedRequirementsDropBlanksKeepTheRestUntrimmedAndFeedKeyTerms) {
    RequestAnalysis a("Speed up search", {" use `searchIndex` ", "\n", "limit 50ms"});
    EXPECT_EQ(a.confirmedRequirements, (Strings{" use `searchIndex` ", "limit 50ms"}));
    EXPECT_EQ(a.searchText(), "Speed up search\n use `searchIndex` \nlimit 50ms");
    EXPECT_EQ(a.keyTerms, (Strings{"searchIndex", "50ms"}));
    EXPECT_EQ(a.missingTerms("Index built with SEARCHINDEX"), Strings{"50ms"});
}

TEST(RequestAnalysis, ANumberIsKeptOnlyWhereItStandsAsANumberOfItsOwn) {
    struct Case { const char* request; const char* prompt; Strings missing; };
    const Case cases[] = {
        {"Return at most 1000 rows", "Return at most 10000 rows.", {"1000"}},
        {"Return at most 1000 rows", "Return 21000 rows or 1000 rows.", {}},
        {"Wait 1.5s between tries", "Wait 11.5s between tries", {"1.5s"}},
        {"Wait 1.5s between tries", "wait 1.5s, then 2", {}},
        {"Retry 3 times", "1. Find the upload\n2. Add the retry\n 3) Test it\n3. Ship", {"3"}},
        {"Retry 3 times", "1. Retry the upload 3 times.\n", {}},
        {"Upload 3 files", "3.", {}},  // a list marker is followed by white space
        {"1. Find the upload\n2. Retry it", "1. Locate the upload code\n2. Add a retry", {}},
        // Only a digit makes a number longer: the pieces of a version or an address stay found.
        {"Retry 3 times", "Use http3 for it.", {}},
        {"Pin v1.2.3 and call 127.0.0.1", "Pin v1.2.3 and call 127.0.0.1.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request + std::string(" / ") + c.prompt);
        EXPECT_EQ(RequestAnalysis(c.request).missingTerms(c.prompt), c.missing);
    }
}

TEST(RequestAnalysis, IntentStripsFillersAnywhere) {
    struct Case { const char* request; const char* intent; };
    const Case cases[] = {
        {"Please.", "."},
        {"um, so basically make the login faster", ", make the login faster"},
        {"could you add an umbrella icon. Then more", "Add an brella icon."},
        {"i'd like you to fix it, you know, dont break it", "Fix it, don't break it"},
        {"ärger mit dem login", "Ärger mit dem login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(RequestAnalysis(c.request).intent, c.intent);
    }
}

TEST(RequestAnalysis, SentencesSplitAtLineBreaksAndLoseBullets) {
    EXPECT_EQ(RequestAnalysis::sentences("First. Second!"), (Strings{"First.", "Second!"}));
    EXPECT_EQ(RequestAnalysis::sentences("Do this:\n- one\n  * two\n\u2022 three\n-\n"),
              (Strings{"Do this:", "one", "two", "three"}));
}

TEST(RequestAnalysis, ClassifiesByFirstMatchingTable) {
    struct Case { const char* request; TaskType type; };
    const Case cases[] = {
        {"Please write tests for the parser", TaskType::test},
        {"For the parser, write tests", TaskType::other},
        {"fix the slow query", TaskType::bugfix},
        {"add a readme", TaskType::docs},
        {"build a settings page", TaskType::ui},
        {"make search faster", TaskType::performance},
        {"rename the module", TaskType::refactor},
        {"set up ci for the repo", TaskType::config},
        {"why is this here", TaskType::investigation},
        {"implement export", TaskType::feature},
        {"the login won't load", TaskType::bugfix},
        {"hello there", TaskType::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(RequestAnalysis::classify(c.request), c.type);
    }
}

TEST(RequestAnalysis, FlagsAreSubstringTests) {
    struct Case { const char* request; bool tests; bool conditions; };
    const Case cases[] = {
        {"decide the spacing", true, false},
        {"check coverage", true, false},
        {"If it fails, retry", false, true},
        {"retry otherwise", false, true},
        {"just in case", false, true},
        {"gift wrap", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        RequestAnalysis a(c.request);
        EXPECT_EQ(a.mentionsTests, c.tests);
        EXPECT_EQ(a.hasConditions, c.conditions);
    }
}

TEST(RequestAnalysis, ConstraintsAreFilteredDedupedAndSorted) {
    const std::string longRule = "Never " + std::string(114, 'x') + ".";  // 121 characters
    RequestAnalysis a("Add export. Keep the API stable and don't touch the db. Please keep the API stable. " +
                      longRule + " Don't add analytics or logging! It must be fast.");
    EXPECT_EQ(a.constraints, (Strings{"Don't add analytics", "Don't add logging!", "Don't touch the db.",
                                      "It must be fast.", "Keep the API stable", "Keep the API stable."}));
    EXPECT_TRUE(RequestAnalysis::isConstraint("it must be backwards compatible"));
    EXPECT_TRUE(RequestAnalysis::isConstraint("I don\u2019t want that"));
    EXPECT_FALSE(RequestAnalysis::isConstraint("keeper of the mustard"));
}

TEST(RequestAnalysis, KeyTermsInPatternOrderCaseInsensitivelyUnique) {
    struct Case { const char* text; Strings terms; };
    const Case cases[] = {
        {"Rename `fooBar` in src/app.ts and FooBar", {"fooBar", "src/app.ts"}},
        {"set `x` to 5", {"5"}},
        {"move to postgres", {"Postgres"}},
        {"see https://x.io/a?b=1 \"Save draft\" and 'quoted'",
         {"https://x.io/a?b=1", "Save draft", "quoted", "x.io", "//x", "1"}},
        {"user_id in UserStore, 4xx and 5XX, 300ms 12.5%", {"UserStore", "user_id", "4xx", "5XX", "300ms", "12.5"}},
        {"call GET /users/{id}/posts", {"/users/{id}/posts"}},
        {"see (/lib/a.js/b.ts) and x.toolong, v1.2", {"lib/a.js/b.ts", "/lib/a", "2"}},
        {"use react native and next.js over websockets", {"next.js", "React", "React Native", "WebSockets"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RequestAnalysis::keyTermsIn(c.text), c.terms);
    }
}

TEST(RequestAnalysis, TechnologiesAreWholeWordsInListOrder) {
    struct Case { const char* text; Strings names; };
    const Case cases[] = {
        {"we use PostgreSQL", {"PostgreSQL"}},
        {"react native app", {"React", "React Native"}},
        {"websockets only", {"WebSockets"}},
        {"reactor and préact but react", {"React"}},
        {"éredis redisé", {}},
        {"Add JWT auth with OAuth (2FA)", {"OAuth", "JWT", "2FA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RequestAnalysis::technologies(c.text), c.names);
    }
}

TEST(RequestAnalysis, ComplexityIsCappedAtTen) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Add feature " + std::to_string(i) + " and test it if needed.\n";
    EXPECT_EQ(RequestAnalysis(text).complexity, 10);
    EXPECT_EQ(RequestAnalysis("implement export").complexity, 1);
}

TEST(RequestAnalysis, HostileInputNeverFails) {
    const std::string invalid = "fix \xff\xfe the `\xc3` bug\x80";
    RequestAnalysis a(invalid);
    EXPECT_EQ(a.taskType, TaskType::bugfix);
    EXPECT_NE(a.text.find("\xEF\xBF\xBD"), std::string::npos);

    // One long token without an extension, like a pasted base64 blob.
    std::string token;
    while (token.size() < 300'000) token += "aZ/";
    const Strings tokenTerms = RequestAnalysis::keyTermsIn(token + ".md");
    EXPECT_TRUE(tokenTerms == (Strings{token + ".md", "aZ"})) << "terms: " << tokenTerms.size();

    std::string huge;
    while (huge.size() < 1'000'000) huge += "Keep `fooBar` in src/app.ts at 99999999999999999999 ms. ";
    RequestAnalysis big(huge);
    EXPECT_EQ(big.complexity, 10);
    EXPECT_EQ(big.constraints.size(), 1u);
}
