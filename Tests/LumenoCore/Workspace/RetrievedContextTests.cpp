/*
 * Fixes the exact bytes of a context's sorted JSON and the digest taken over them, so a change in
 * key order, escaping or spacing shows up as a failure. A shared sample feeds most of the tests,
 * which alter copies of it to check the digest, the known paths, emptiness and strict decoding.
 */
#include "Workspace/RetrievedContext.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {
// The values are picked for their escapes: slashes, a line feed, quotes, a control character and a
// two-byte letter. Frameworks and symbols stay empty to show that empty lists are still written.
RetrievedContext sample() {
    RetrievedContext c;
    c.workspaceName = "w/x";
    c.languages = {"Swift"};
    c.components = {{"a", "A", "api", "src/a", {"src/a/x.ts"}, {}, {"GET /u"}, {"calls B (inferred)"}}};
    c.notes = {"t: line1\nline2 \"q\" \x01 \xC3\xA9"};
    c.analyzed = true;
    return c;
}
}  // namespace

TEST(RetrievedContextTests, SortedJsonIsCompactWithSortedKeysAndEscapedSlashes) {
    // The delimiter j is needed because the text contains a parenthesis followed by a quote, which
    // would end a plain raw string. The two-byte letter sits in an ordinary literal, since raw
    // strings have no escapes, and is expected unescaped.
    const std::string expected =
        R"j({"analyzed":true,"components":[{"connectsTo":["calls B (inferred)"],"files":["src\/a\/x.ts"],)j"
        R"j("id":"a","name":"A","path":"src\/a","routes":["GET \/u"],"symbols":[],"type":"api"}],)j"
        R"j("frameworks":[],"languages":["Swift"],"notes":["t: line1\nline2 \"q\" \u0001 )j"
        "\xC3\xA9"
        R"j("],"workspaceName":"w\/x"})j";
    EXPECT_EQ(sample().sortedJson(), expected);
    // The digest of exactly those bytes, the same on every run and machine.
    EXPECT_EQ(sample().hash(), "00a193600f3e8fb89e18d0970f9c4fd7cb82696ff1335f333f6f6e44279f9b3d");
}

TEST(RetrievedContextTests, HashFollowsEveryFieldIncludingNoteOrder) {
    RetrievedContext a = sample();
    a.notes = {"first", "second"};
    RetrievedContext b = a;
    b.notes = {"second", "first"};
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), RetrievedContext(a).hash());

    RetrievedContext c = a;
    c.analyzed = false;
    EXPECT_NE(a.hash(), c.hash());
}

TEST(RetrievedContextTests, TextThatIsNotUtf8StillHashesToItsOwnDigest) {
    // If invalid text made encoding fail and yield nothing, every such context would share this
    // digest.
    const std::string emptyDigest = sha256Hex("");
    RetrievedContext broken = sample();
    broken.notes = {"bad \xFF\xFE bytes"};
    RetrievedContext other = broken;
    other.notes = {"other \xC0 bytes"};
    EXPECT_NE(broken.hash(), emptyDigest);
    EXPECT_NE(broken.hash(), other.hash());
    // The bytes EF BF BD are the replacement character U+FFFD, which stands in for the invalid
    // input.
    EXPECT_NE(broken.sortedJson().find("bad \xEF\xBF\xBD"), std::string::npos);
    for (const auto& c : {broken, RetrievedContext{}}) {
        ASSERT_EQ(c.hash().size(), 64u);
        EXPECT_EQ(c.hash().find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(RetrievedContextTests, KnownPathsAndEmptiness) {
    RetrievedContext c = sample();
    // The second component lists a file of the first again, and the result must hold it once.
    // Component folders count as known paths along with the files.
    c.components.push_back({"b", "B", "service", "src/b", {"src/b/1.ts", "src/a/x.ts"}, {}, {}, {}});
    EXPECT_EQ(c.knownPaths(), (std::set<std::string>{"src/a", "src/a/x.ts", "src/b", "src/b/1.ts"}));
    EXPECT_TRUE(RetrievedContext{}.knownPaths().empty());

    RetrievedContext languagesOnly;
    languagesOnly.languages = {"Swift"};
    languagesOnly.analyzed = true;
    // Languages and the analyzed flag alone still count as empty; one framework is enough to
    // change that.
    EXPECT_TRUE(languagesOnly.isEmpty());
    languagesOnly.frameworks = {"React"};
    EXPECT_FALSE(languagesOnly.isEmpty());
}

TEST(RetrievedContextTests, JsonRoundTripsAndRequiresEveryKey) {
    Json j = toJson(sample());
    EXPECT_EQ(retrievedContextFromJson(j), sample());
    for (const char* key : {"workspaceName", "languages", "frameworks", "components", "notes", "analyzed"}) {
        SCOPED_TRACE(key);
        Json missing = j;
        missing.erase(key);
        // No key has a default: leaving out even a list is an error rather than an empty list.
        EXPECT_THROW(retrievedContextFromJson(missing), DecodingError);
    }
    Json badComponent = j;
    badComponent["components"][0].erase("connectsTo");
    EXPECT_THROW(retrievedContextFromJson(badComponent), DecodingError);
    Json badType = j;
    // The number 1 is not accepted as true.
    badType["analyzed"] = 1;
    EXPECT_THROW(retrievedContextFromJson(badType), DecodingError);
}
