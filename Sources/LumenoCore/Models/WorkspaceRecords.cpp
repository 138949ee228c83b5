#include "Models/WorkspaceRecords.hpp"

namespace lumeno {

std::string Workspace::directoryURL() const {
    if (!path.empty() && path.back() == '/') return path;
    return path + "/";
}

std::string Workspace::resolvedURL() const { return directoryURL(); }

Json toJson(const Workspace& w) {
    Json out = {{"id", w.id.string()},
                {"name", w.name},
                {"path", w.path},
                {"createdAt", w.createdAt},
                {"lastOpenedAt", w.lastOpenedAt}};
    if (w.bookmark) out["bookmark"] = *w.bookmark;
    return out;
}

Json toJson(const Note& n) {
    return {{"id", n.id.string()},       {"workspaceID", n.workspaceID.string()},
            {"title", n.title},          {"body", n.body},
            {"includeInContext", n.includeInContext}, {"createdAt", n.createdAt},
            {"updatedAt", n.updatedAt}};
}

Json toJson(const SavedPrompt& s) {
    Json out = {{"id", s.id.string()}, {"workspaceID", s.workspaceID.string()},
                {"title", s.title},    {"prompt", s.prompt},
                {"createdAt", s.createdAt}, {"updatedAt", s.updatedAt}};
    if (s.planID) out["planID"] = s.planID->string();
    return out;
}

Workspace workspaceFromJson(const Json& j) {
    json::expectObject(j, "workspace");
    Workspace w;
    w.id = json::requireUUID(j, "id");
    w.name = json::requireString(j, "name");
    w.path = json::requireString(j, "path");
    if (const Json* b = json::optional(j, "bookmark")) {
        w.bookmark = json::list(*b, "bookmark", [](const Json& e) {
            auto v = json::integer(e, "bookmark");
            if (v < 0 || v > 255) throw DecodingError("Expected a byte for \"bookmark\"");
            return static_cast<std::uint8_t>(v);
        });
    }
    w.createdAt = json::requireNumber(j, "createdAt");
    w.lastOpenedAt = json::requireNumber(j, "lastOpenedAt");
    return w;
}

Note noteFromJson(const Json& j) {
    json::expectObject(j, "note");
    return {json::requireUUID(j, "id"),         json::requireUUID(j, "workspaceID"),
            json::requireString(j, "title"),    json::requireString(j, "body"),
            json::requireBool(j, "includeInContext"), json::requireNumber(j, "createdAt"),
            json::requireNumber(j, "updatedAt")};
}

SavedPrompt savedPromptFromJson(const Json& j) {
    json::expectObject(j, "saved prompt");
    return {json::requireUUID(j, "id"),       json::requireUUID(j, "workspaceID"),
            json::requireString(j, "title"),  json::requireString(j, "prompt"),
            json::optionalUUID(j, "planID"),  json::requireNumber(j, "createdAt"),
            json::requireNumber(j, "updatedAt")};
}

}  // namespace lumeno
