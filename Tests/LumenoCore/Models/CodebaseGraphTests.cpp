/*
 * Checks how a codebase graph is decoded from JSON, encoded back and searched. One fixture holds a
 * sample of every record; the decoding tests parse it anew, change single values and expect either
 * a complete graph or a DecodingError that names the path to the bad value. The remaining tests
 * build records directly and pin down raw enum values, display text, default edge ids, lookup
 * order, equality and hashing.
 */
#include "Models/CodebaseGraph.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace lumeno;

namespace {

// One of everything the format has, written as the helper writes it, plus keys the program does
// not know.
const char* const kGraph = R"({
  "schemaVersion": 3, "extra": 1,
  "metadata": {
    "workspaceId": "W1", "analyzedAt": "2024-05-01T10:00:00Z",
    "snapshot": {"head": "0123456789abcdef", "branch": "main", "dirty": false, "fingerprint": "fp", "x": 0},
    "supportedLanguages": [{"name": "TypeScript", "level": "full"}],
    "languages": [{"name": "TypeScript", "files": 12, "analyzed": true}],
    "frameworks": [{"name": "React", "evidence": {"path": "package.json", "line": 4}}],
    "entryPoints": [{"path": "src/main.ts", "detail": "main"}],
    "warnings": ["w"],
    "stats": {"files": 12, "reparsed": 2, "reused": 10, "skipped": 0}
  },
  "nodes": [{
    "id": "web", "name": "Web", "type": "frontend", "path": "src/web", "group": "App",
    "files": ["src/web/a.ts"], "languages": ["TypeScript"],
    "symbols": [{"name": "App", "kind": "class", "path": "src/web/a.ts", "line": 3, "unknown": true}],
    "routes": [{"method": "GET", "path": "/u", "source": {"path": "src/web/a.ts", "line": null}}],
    "evidence": [{"path": "src/web/a.ts", "line": 1, "detail": "d"}],
    "verification": "confirmed"
  }],
  "edges": [{"id": "e1", "source": "web", "target": "ghost", "relation": "calls",
             "evidence": [], "verification": "inferred"}]
})";

// Parses a new copy on each call, so a test can alter its Json without affecting other cases.
Json fixture() { return Json::parse(kGraph); }

}  // namespace

TEST(CodebaseGraphTests, DecodesEveryRecordAndIgnoresUnknownKeys) {
    CodebaseGraph g = codebaseGraphFromJson(fixture());
    EXPECT_EQ(g.schemaVersion, 3);
    EXPECT_EQ(g.metadata.snapshot.head, "0123456789abcdef");
    // A source reference needs only its path. Line and detail are optional, and an absent one
    // becomes std::nullopt, as in the entry point below, which has a detail but no line.
    EXPECT_EQ(g.metadata.frameworks.at(0).evidence, (SourceRef{"package.json", 4, std::nullopt}));
    EXPECT_EQ(g.metadata.entryPoints.at(0), (SourceRef{"src/main.ts", std::nullopt, "main"}));
    ASSERT_EQ(g.nodes.size(), 1u);
    EXPECT_EQ(g.nodes[0].type, ComponentType::frontend);
    EXPECT_EQ(g.nodes[0].symbols.at(0), (GraphSymbol{"App", "class", "src/web/a.ts", 3}));
    // The fixture writes this line as null, which decodes the same as a missing key.
    EXPECT_EQ(g.nodes[0].routes.at(0).source, (SourceRef{"src/web/a.ts", std::nullopt, std::nullopt}));
    EXPECT_EQ(g.edges.at(0).verification, Verification::inferred);

    // Encoding writes only what the records hold, and reads back equal.
    Json encoded = toJson(g);
    EXPECT_FALSE(encoded.contains("extra"));
    EXPECT_FALSE(encoded["metadata"]["snapshot"].contains("x"));
    EXPECT_FALSE(encoded["nodes"][0]["symbols"][0].contains("unknown"));
    // The null line of the fixture is gone: an empty optional is left out when encoding, not
    // written as null.
    EXPECT_EQ(encoded["nodes"][0]["routes"][0]["source"], Json({{"path", "src/web/a.ts"}}));
    EXPECT_EQ(codebaseGraphFromJson(json::parse(json::dump(encoded))), g);
}

TEST(CodebaseGraphTests, StrictDecodingRejectsTheWholeGraph) {
    // One edit to the fixture, and whether the result must still decode.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool decodes;
    };
    const Case cases[] = {
        {"source ref with path only", [](Json& j) { j["metadata"]["entryPoints"][0] = {{"path", "p"}}; }, true},
        {"null line", [](Json& j) { j["nodes"][0]["evidence"][0]["line"] = nullptr; }, true},
        {"string line", [](Json& j) { j["nodes"][0]["evidence"][0]["line"] = "1"; }, false},
        {"snapshot without head and branch",
         [](Json& j) {
             j["metadata"]["snapshot"].erase("head");
             j["metadata"]["snapshot"].erase("branch");
         },
         true},
        {"snapshot without dirty", [](Json& j) { j["metadata"]["snapshot"].erase("dirty"); }, false},
        {"type Api", [](Json& j) { j["nodes"][0]["type"] = "Api"; }, false},
        {"type outside the table", [](Json& j) { j["nodes"][0]["type"] = "widget"; }, false},
        {"edge verification Confirmed", [](Json& j) { j["edges"][0]["verification"] = "Confirmed"; }, false},
        {"node without group", [](Json& j) { j["nodes"][0].erase("group"); }, false},
        {"null symbols", [](Json& j) { j["nodes"][0]["symbols"] = nullptr; }, false},
        {"empty symbols", [](Json& j) { j["nodes"][0]["symbols"] = Json::array(); }, true},
        {"framework evidence as array",
         [](Json& j) { j["metadata"]["frameworks"][0]["evidence"] = Json::array({{{"path", "p"}}}); }, false},
        {"node evidence as object", [](Json& j) { j["nodes"][0]["evidence"] = {{"path", "p"}}; }, false},
        {"symbol line beyond 64 bits", [](Json& j) { j["nodes"][0]["symbols"][0]["line"] = 18446744073709551615ull; },
         false},
        {"fractional file count", [](Json& j) { j["metadata"]["languages"][0]["files"] = 1.5; }, false},
        {"null edge target", [](Json& j) { j["edges"][0]["target"] = nullptr; }, false},
        {"missing schema version", [](Json& j) { j.erase("schemaVersion"); }, false},
        {"nodes not an array", [](Json& j) { j["nodes"] = Json::object(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = fixture();
        c.change(j);
        if (c.decodes)
            EXPECT_NO_THROW(codebaseGraphFromJson(j));
        else
            EXPECT_THROW(codebaseGraphFromJson(j), DecodingError);
    }
}

TEST(CodebaseGraphTests, DecodingErrorNamesThePathToTheFailingValue) {
    Json j = fixture();
    // The digits are right but the type is not: a string is never converted to a line number.
    j["nodes"][0]["symbols"][0]["line"] = "3";
    try {
        codebaseGraphFromJson(j);
        FAIL() << "decoded";
    } catch (const DecodingError& e) {
        // The message must lead to the element through its array indexes and also name the key,
        // since a graph can hold many symbols.
        EXPECT_NE(std::string(e.what()).find("nodes[0].symbols[0]"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("line"), std::string::npos) << e.what();
    }
    j = fixture();
    j["metadata"]["snapshot"].erase("dirty");
    try {
        codebaseGraphFromJson(j);
        FAIL() << "decoded";
    } catch (const DecodingError& e) {
        // A missing key is reported with the path of the object that lacks it.
        EXPECT_NE(std::string(e.what()).find("metadata.snapshot"), std::string::npos) << e.what();
    }
}

TEST(CodebaseGraphTests, RawValuesMatchExactly) {
    EXPECT_EQ(fromRawValue<ComponentType>("api"), ComponentType::api);
    // Neither case nor surrounding spaces are forgiven; an unmatched value gives std::nullopt
    // instead of a fallback case.
    EXPECT_EQ(fromRawValue<ComponentType>("Api"), std::nullopt);
    EXPECT_EQ(fromRawValue<ComponentType>(" api"), std::nullopt);
    EXPECT_EQ(allCases<ComponentType>().size(), 9u);
    EXPECT_EQ(fromRawValue<Verification>("unknown"), Verification::unknown);
    EXPECT_EQ(fromRawValue<Verification>("Unknown"), std::nullopt);
}

TEST(CodebaseGraphTests, SourceRefDisplayAndEncoding) {
    EXPECT_EQ((SourceRef{"a.ts", 0, std::nullopt}).display(), "a.ts:0");
    EXPECT_EQ((SourceRef{"a.ts", std::nullopt, "why"}).display(), "a.ts");
    EXPECT_EQ(toJson(SourceRef{"a.ts", std::nullopt, std::nullopt}), Json({{"path", "a.ts"}}));
}

TEST(CodebaseGraphTests, EdgeIdDefaultsToSourceArrowTargetColonRelation) {
    // The id is derived only when none is given: source "a", target "b" and relation "calls" give
    // "a->b:calls". A given id is kept as it is.
    EXPECT_EQ(GraphEdge::make(std::nullopt, "a", "b", "calls", {}, Verification::confirmed).id, "a->b:calls");
    EXPECT_EQ(GraphEdge::make("x", "a", "b", "calls", {}, Verification::confirmed).id, "x");
}

TEST(CodebaseGraphTests, LookupsScanInStoredOrder) {
    auto node = [](std::string id, std::vector<std::string> files) {
        return GraphNode{id, id, ComponentType::service, "src/" + id, "G", files, {}, {}, {}, {}, Verification::confirmed};
    };
    auto edge = [](std::string s, std::string t) {
        return GraphEdge::make(std::nullopt, s, t, "uses", {}, Verification::confirmed);
    };
    CodebaseGraph g;
    // Two nodes share the id "a" with different files, so the lookups below reveal which of them
    // they return.
    g.nodes = {node("a", {"src/a/1.ts"}), node("b", {}), node("a", {"src/a/2.ts"})};
    // Three of the four edges have "a" at either end. The loop from "a" to itself must be listed
    // once, and "b" to "c" not at all.
    g.edges = {edge("a", "b"), edge("c", "a"), edge("a", "a"), edge("b", "c")};

    // The comparison is by address: with duplicate ids the first stored node wins, and the result
    // points into the graph, not to a copy.
    EXPECT_EQ(g.node("a"), &g.nodes[0]);
    EXPECT_EQ(g.node("A"), nullptr);
    auto touching = g.edgesTouching("a");
    ASSERT_EQ(touching.size(), 3u);
    EXPECT_EQ(touching[0].id, "a->b:uses");
    EXPECT_EQ(touching[1].id, "c->a:uses");
    EXPECT_EQ(touching[2].id, "a->a:uses");
    // Only an exact entry in a node's files counts. "src/a" and "src/b" are the nodes' own paths,
    // yet they find nothing.
    EXPECT_EQ(g.nodeContaining("src/a/2.ts"), &g.nodes[2]);
    EXPECT_EQ(g.nodeContaining("src/a"), nullptr);
    EXPECT_EQ(g.nodeContaining("src/b"), nullptr);

    // Borrows the fixture's metadata as text, so that only the nodes and edges are empty.
    CodebaseGraph empty = codebaseGraphFromJson(
        Json::parse(R"({"schemaVersion":1,"metadata":)" + fixture()["metadata"].dump() + R"(,"nodes":[],"edges":[]})"));
    EXPECT_EQ(empty.node("a"), nullptr);
    EXPECT_TRUE(empty.edgesTouching("a").empty());
    EXPECT_EQ(empty.nodeContaining("src/a/1.ts"), nullptr);

    // The same nodes in another order make a different graph, for equality and for the hash alike.
    CodebaseGraph swapped = g;
    std::swap(swapped.nodes[0], swapped.nodes[1]);
    EXPECT_NE(swapped, g);
    EXPECT_NE(std::hash<CodebaseGraph>{}(swapped), std::hash<CodebaseGraph>{}(g));
}
