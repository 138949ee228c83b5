#include "Workspace/RetrievedContext.hpp"

#include "Text/Text.hpp"

namespace lumeno {

std::set<std::string> RetrievedContext::knownPaths() const {
    std::set<std::string> paths;
    for (const auto& component : components) {
        paths.insert(component.path);
        paths.insert(component.files.begin(), component.files.end());
    }
    return paths;
}

std::string RetrievedContext::sortedJson() const {
    // nlohmann's objects keep their keys in ascending byte order, and its writer replaces text
    // that is not valid UTF-8 with U+FFFD instead of throwing, so every context encodes and no two
    // contexts that differ in valid text can fall back to one shared digest. The writer leaves
    // "/" alone; a "/" can only stand inside a string in JSON text, so escaping every one
    // afterwards gives exactly the string escape the cache key has always been taken over.
    return text::replaceAllLiteral(json::dump(toJson(*this)), "/", "\\/");
}

std::string RetrievedContext::hash() const { return sha256Hex(sortedJson()); }

Json toJson(const RetrievedContext::Component& c) {
    return {{"id", c.id},       {"name", c.name},       {"type", c.type},     {"path", c.path},
            {"files", c.files}, {"symbols", c.symbols}, {"routes", c.routes}, {"connectsTo", c.connectsTo}};
}

Json toJson(const RetrievedContext& context) {
    return {{"workspaceName", context.workspaceName},
            {"languages", context.languages},
            {"frameworks", context.frameworks},
            {"components", json::array(context.components)},
            {"notes", context.notes},
            {"analyzed", context.analyzed}};
}

namespace {
RetrievedContext::Component componentFromJson(const Json& j) {
    json::expectObject(j, "components");
    return {json::requireString(j, "id"),         json::requireString(j, "name"),
            json::requireString(j, "type"),       json::requireString(j, "path"),
            json::requireStrings(j, "files"),     json::requireStrings(j, "symbols"),
            json::requireStrings(j, "routes"),    json::requireStrings(j, "connectsTo")};
}
}  // namespace

RetrievedContext retrievedContextFromJson(const Json& j) {
    json::expectObject(j, "context");
    RetrievedContext context;
    context.workspaceName = json::requireString(j, "workspaceName");
    context.languages = json::requireStrings(j, "languages");
    context.frameworks = json::requireStrings(j, "frameworks");
    context.components = json::list(json::require(j, "components"), "components", componentFromJson);
    context.notes = json::requireStrings(j, "notes");
    context.analyzed = json::requireBool(j, "analyzed");
    return context;
}

}  // namespace lumeno
