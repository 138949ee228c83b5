#pragma once

// One analysed workspace as the analysis helper describes it: components (nodes) with their
// files, symbols, routes and evidence, the relations between them (edges), and facts about the
// run. It lives in memory only. Reading is strict: a graph either decodes whole or not at all,
// because a half-read graph would silently steer every request's context.

#include "Json/RawEnum.hpp"
#include "Models/ComponentType.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumeno {

// How sure the helper is of a node or an edge.
enum class Verification { confirmed, inferred, unknown };

template <>
struct RawEnumTable<Verification> {
    static constexpr std::array<std::pair<Verification, std::string_view>, 3> cases{{
        {Verification::confirmed, "confirmed"},
        {Verification::inferred, "inferred"},
        {Verification::unknown, "unknown"},
    }};
};

// A location in the workspace.
struct SourceRef {
    std::string path;
    std::optional<std::int64_t> line;
    std::optional<std::string> detail;

    // "path" or "path:line"; the detail is never shown.
    std::string display() const;

    bool operator==(const SourceRef&) const = default;
};

struct GraphSymbol {
    std::string name;
    std::string kind;
    std::string path;
    std::int64_t line = 0;

    bool operator==(const GraphSymbol&) const = default;
};

struct GraphRoute {
    std::string method;
    std::string path;
    SourceRef source;

    bool operator==(const GraphRoute&) const = default;
};

struct GraphNode {
    std::string id;
    std::string name;
    ComponentType type = ComponentType::library;
    std::string path;
    std::string group;
    std::vector<std::string> files;
    std::vector<std::string> languages;
    std::vector<GraphSymbol> symbols;
    std::vector<GraphRoute> routes;
    std::vector<SourceRef> evidence;
    Verification verification = Verification::unknown;

    bool operator==(const GraphNode&) const = default;
};

struct GraphEdge {
    std::string id;
    std::string source;
    // May name a node the graph does not have; readers tolerate that.
    std::string target;
    std::string relation;
    std::vector<SourceRef> evidence;
    Verification verification = Verification::unknown;

    // An edge whose id, when not given, is "source->target:relation".
    static GraphEdge make(std::optional<std::string> id, std::string source, std::string target, std::string relation,
                          std::vector<SourceRef> evidence, Verification verification);

    bool operator==(const GraphEdge&) const = default;
};

struct GraphMetadata {
    struct Snapshot {
        std::optional<std::string> head;
        std::optional<std::string> branch;
        bool dirty = false;
        std::string fingerprint;

        bool operator==(const Snapshot&) const = default;
    };
    struct SupportedLanguage {
        std::string name;
        std::string level;

        bool operator==(const SupportedLanguage&) const = default;
    };
    struct Language {
        std::string name;
        std::int64_t files = 0;
        bool analyzed = false;

        bool operator==(const Language&) const = default;
    };
    struct Framework {
        std::string name;
        SourceRef evidence;

        bool operator==(const Framework&) const = default;
    };
    struct Stats {
        std::int64_t files = 0;
        std::int64_t reparsed = 0;
        std::int64_t reused = 0;
        std::int64_t skipped = 0;

        bool operator==(const Stats&) const = default;
    };

    std::string workspaceId;
    // Written by the helper and never parsed.
    std::string analyzedAt;
    Snapshot snapshot;
    std::vector<SupportedLanguage> supportedLanguages;
    std::vector<Language> languages;
    std::vector<Framework> frameworks;
    std::vector<SourceRef> entryPoints;
    std::vector<std::string> warnings;
    Stats stats;

    bool operator==(const GraphMetadata&) const = default;
};

struct CodebaseGraph {
    std::int64_t schemaVersion = 0;
    GraphMetadata metadata;
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;

    // Lookups scan the lists in their stored order; with repeated ids or files the earliest wins.
    const GraphNode* node(std::string_view id) const;
    // Every edge whose source or target is the node, in edge order, each once.
    std::vector<GraphEdge> edgesTouching(std::string_view nodeID) const;
    // The first node listing exactly this file path; folders and node paths never match.
    const GraphNode* nodeContaining(std::string_view filePath) const;

    bool operator==(const CodebaseGraph&) const = default;
};

// Encoding leaves out the optional fields that hold no value. Decoding throws DecodingError whose
// text names the path of keys and positions to the failing value, e.g. "nodes[2].type".
Json toJson(const SourceRef& ref);
Json toJson(const GraphSymbol& symbol);
Json toJson(const GraphRoute& route);
Json toJson(const GraphNode& node);
Json toJson(const GraphEdge& edge);
Json toJson(const GraphMetadata& metadata);
Json toJson(const CodebaseGraph& graph);
CodebaseGraph codebaseGraphFromJson(const Json& json);

// Hashing agrees with equality: equal records encode to equal JSON. Hashes are never stored.
template <typename T>
struct GraphRecordHash {
    std::size_t operator()(const T& value) const { return std::hash<std::string>{}(json::dump(toJson(value))); }
};

}  // namespace lumeno

template <> struct std::hash<lumeno::SourceRef> : lumeno::GraphRecordHash<lumeno::SourceRef> {};
template <> struct std::hash<lumeno::GraphSymbol> : lumeno::GraphRecordHash<lumeno::GraphSymbol> {};
template <> struct std::hash<lumeno::GraphRoute> : lumeno::GraphRecordHash<lumeno::GraphRoute> {};
template <> struct std::hash<lumeno::GraphNode> : lumeno::GraphRecordHash<lumeno::GraphNode> {};
template <> struct std::hash<lumeno::GraphEdge> : lumeno::GraphRecordHash<lumeno::GraphEdge> {};
template <> struct std::hash<lumeno::GraphMetadata> : lumeno::GraphRecordHash<lumeno::GraphMetadata> {};
template <> struct std::hash<lumeno::CodebaseGraph> : lumeno::GraphRecordHash<lumeno::CodebaseGraph> {};
