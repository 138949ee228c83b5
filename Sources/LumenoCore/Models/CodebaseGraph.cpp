#include "Models/CodebaseGraph.hpp"

namespace lumeno {

std::string SourceRef::display() const {
    if (!line) return path;
    return path + ":" + std::to_string(*line);
}

GraphEdge GraphEdge::make(std::optional<std::string> id, std::string source, std::string target,
                          std::string relation, std::vector<SourceRef> evidence, Verification verification) {
    std::string edgeID = id ? std::move(*id) : source + "->" + target + ":" + relation;
    return {std::move(edgeID), std::move(source), std::move(target), std::move(relation), std::move(evidence),
            verification};
}

const GraphNode* CodebaseGraph::node(std::string_view id) const {
    for (const auto& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

std::vector<GraphEdge> CodebaseGraph::edgesTouching(std::string_view nodeID) const {
    std::vector<GraphEdge> out;
    for (const auto& e : edges)
        if (e.source == nodeID || e.target == nodeID) out.push_back(e);
    return out;
}

const GraphNode* CodebaseGraph::nodeContaining(std::string_view filePath) const {
    for (const auto& n : nodes)
        for (const auto& f : n.files)
            if (f == filePath) return &n;
    return nullptr;
}

// --- Encoding ---

Json toJson(const SourceRef& r) {
    Json out = {{"path", r.path}};
    if (r.line) out["line"] = *r.line;
    if (r.detail) out["detail"] = *r.detail;
    return out;
}

Json toJson(const GraphSymbol& s) {
    return {{"name", s.name}, {"kind", s.kind}, {"path", s.path}, {"line", s.line}};
}

Json toJson(const GraphRoute& r) { return {{"method", r.method}, {"path", r.path}, {"source", toJson(r.source)}}; }

Json toJson(const GraphNode& n) {
    return {{"id", n.id},
            {"name", n.name},
            {"type", rawValue(n.type)},
            {"path", n.path},
            {"group", n.group},
            {"files", n.files},
            {"languages", n.languages},
            {"symbols", json::array(n.symbols)},
            {"routes", json::array(n.routes)},
            {"evidence", json::array(n.evidence)},
            {"verification", rawValue(n.verification)}};
}

Json toJson(const GraphEdge& e) {
    return {{"id", e.id},
            {"source", e.source},
            {"target", e.target},
            {"relation", e.relation},
            {"evidence", json::array(e.evidence)},
            {"verification", rawValue(e.verification)}};
}

Json toJson(const GraphMetadata& m) {
    Json snapshot = {{"dirty", m.snapshot.dirty}, {"fingerprint", m.snapshot.fingerprint}};
    if (m.snapshot.head) snapshot["head"] = *m.snapshot.head;
    if (m.snapshot.branch) snapshot["branch"] = *m.snapshot.branch;
    Json supported = Json::array();
    for (const auto& s : m.supportedLanguages) supported.push_back({{"name", s.name}, {"level", s.level}});
    Json languages = Json::array();
    for (const auto& l : m.languages)
        languages.push_back({{"name", l.name}, {"files", l.files}, {"analyzed", l.analyzed}});
    Json frameworks = Json::array();
    for (const auto& f : m.frameworks) frameworks.push_back({{"name", f.name}, {"evidence", toJson(f.evidence)}});
    return {{"workspaceId", m.workspaceId},
            {"analyzedAt", m.analyzedAt},
            {"snapshot", snapshot},
            {"supportedLanguages", supported},
            {"languages", languages},
            {"frameworks", frameworks},
            {"entryPoints", json::array(m.entryPoints)},
            {"warnings", m.warnings},
            {"stats",
             {{"files", m.stats.files},
              {"reparsed", m.stats.reparsed},
              {"reused", m.stats.reused},
              {"skipped", m.stats.skipped}}}};
}

Json toJson(const CodebaseGraph& g) {
    return {{"schemaVersion", g.schemaVersion},
            {"metadata", toJson(g.metadata)},
            {"nodes", json::array(g.nodes)},
            {"edges", json::array(g.edges)}};
}

// --- Decoding ---

namespace {

// Runs one step of the decode under a path segment (".key" or "[i]"), so that an error deep in
// the tree reports where it happened: "nodes[3].symbols[0]: Expected an integer for "line"".
template <typename F>
auto at(const std::string& segment, F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const DecodingError& e) {
        std::string message = e.what();
        bool hasPath = !message.empty() && (message[0] == '.' || message[0] == '[');
        throw DecodingError(segment + (hasPath ? "" : ": ") + message);
    }
}

const Json& object(const Json& o, const char* key) {
    const Json& value = json::require(o, key);
    json::expectObject(value, key);
    return value;
}

// A list whose elements are objects, each read under its position.
template <typename F>
auto objects(const Json& o, const char* key, F&& read) {
    const Json& value = json::requireArray(o, key);
    std::vector<decltype(read(value))> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        out.push_back(at("[" + std::to_string(i) + "]", [&] {
            json::expectObject(value[i], key);
            return read(value[i]);
        }));
    return out;
}

template <typename F>
auto field(const char* key, F&& read) {
    return at(std::string(".") + key, std::forward<F>(read));
}

SourceRef sourceRef(const Json& j) {
    return {json::requireString(j, "path"), json::optionalInteger(j, "line"), json::optionalString(j, "detail")};
}

GraphSymbol symbol(const Json& j) {
    return {json::requireString(j, "name"), json::requireString(j, "kind"), json::requireString(j, "path"),
            json::requireInteger(j, "line")};
}

GraphRoute route(const Json& j) {
    GraphRoute r;
    r.method = json::requireString(j, "method");
    r.path = json::requireString(j, "path");
    r.source = field("source", [&] { return sourceRef(object(j, "source")); });
    return r;
}

GraphNode node(const Json& j) {
    GraphNode n;
    n.id = json::requireString(j, "id");
    n.name = json::requireString(j, "name");
    n.type = json::requireRawEnum<ComponentType>(j, "type");
    n.path = json::requireString(j, "path");
    n.group = json::requireString(j, "group");
    n.files = json::requireStrings(j, "files");
    n.languages = json::requireStrings(j, "languages");
    n.symbols = field("symbols", [&] { return objects(j, "symbols", symbol); });
    n.routes = field("routes", [&] { return objects(j, "routes", route); });
    n.evidence = field("evidence", [&] { return objects(j, "evidence", sourceRef); });
    n.verification = json::requireRawEnum<Verification>(j, "verification");
    return n;
}

GraphEdge edge(const Json& j) {
    GraphEdge e;
    e.id = json::requireString(j, "id");
    e.source = json::requireString(j, "source");
    e.target = json::requireString(j, "target");
    e.relation = json::requireString(j, "relation");
    e.evidence = field("evidence", [&] { return objects(j, "evidence", sourceRef); });
    e.verification = json::requireRawEnum<Verification>(j, "verification");
    return e;
}

GraphMetadata metadata(const Json& j) {
    GraphMetadata m;
    m.workspaceId = json::requireString(j, "workspaceId");
    m.analyzedAt = json::requireString(j, "analyzedAt");
    m.snapshot = field("snapshot", [&] {
        const Json& s = object(j, "snapshot");
        return GraphMetadata::Snapshot{json::optionalString(s, "head"), json::optionalString(s, "branch"),
                                       json::requireBool(s, "dirty"), json::requireString(s, "fingerprint")};
    });
    m.supportedLanguages = field("supportedLanguages", [&] {
        return objects(j, "supportedLanguages", [](const Json& s) {
            return GraphMetadata::SupportedLanguage{json::requireString(s, "name"), json::requireString(s, "level")};
        });
    });
    m.languages = field("languages", [&] {
        return objects(j, "languages", [](const Json& l) {
            return GraphMetadata::Language{json::requireString(l, "name"), json::requireInteger(l, "files"),
                                           json::requireBool(l, "analyzed")};
        });
    });
    m.frameworks = field("frameworks", [&] {
        return objects(j, "frameworks", [](const Json& f) {
            GraphMetadata::Framework framework;
            framework.name = json::requireString(f, "name");
            framework.evidence = field("evidence", [&] { return sourceRef(object(f, "evidence")); });
            return framework;
        });
    });
    m.entryPoints = field("entryPoints", [&] { return objects(j, "entryPoints", sourceRef); });
    m.warnings = json::requireStrings(j, "warnings");
    m.stats = field("stats", [&] {
        const Json& s = object(j, "stats");
        return GraphMetadata::Stats{json::requireInteger(s, "files"), json::requireInteger(s, "reparsed"),
                                    json::requireInteger(s, "reused"), json::requireInteger(s, "skipped")};
    });
    return m;
}

}  // namespace

CodebaseGraph codebaseGraphFromJson(const Json& j) {
    try {
        json::expectObject(j, "graph");
        CodebaseGraph g;
        g.schemaVersion = json::requireInteger(j, "schemaVersion");
        g.metadata = field("metadata", [&] { return metadata(object(j, "metadata")); });
        g.nodes = field("nodes", [&] { return objects(j, "nodes", node); });
        g.edges = field("edges", [&] { return objects(j, "edges", edge); });
        return g;
    } catch (const DecodingError& e) {
        std::string message = e.what();
        if (!message.empty() && message[0] == '.') message.erase(0, 1);
        throw DecodingError("The codebase graph could not be read: " + message);
    }
}

}  // namespace lumeno
