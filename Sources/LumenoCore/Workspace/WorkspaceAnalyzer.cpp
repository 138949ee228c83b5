#include "Workspace/WorkspaceAnalyzer.hpp"

#include "Workspace/AppPaths.hpp"

namespace lumeno {

namespace {

struct AnalyzeParams {
    std::string root;
    std::string workspaceId;
    std::string indexPath;

    Json toJson() const { return {{"root", root}, {"workspaceId", workspaceId}, {"indexPath", indexPath}}; }
};

// The folder as the helper expects it: no trailing separator, except for the root folder itself.
std::string folderPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

AnalysisOutcome AnalysisOutcome::fromJson(const Json& json) {
    json::expectObject(json, "result");
    return {codebaseGraphFromJson(json::require(json, "graph"))};
}

AnalysisOutcome WorkspaceAnalyzer::analyze(const Workspace& workspace) {
    // Linux has no security scope to enter or leave around the run: the folder is the stored
    // path, and one that no longer exists is still passed on, so that the helper's reply (not a
    // check here) decides the outcome. The index file's folder is neither created nor examined.
    AnalyzeParams params{folderPath(workspace.resolvedURL()), workspace.id.string(),
                         (AppPaths::workspaceDirectory(workspace.id) / "file-index.json").string()};
    return helper_.request<AnalysisOutcome>("analyze", params, timeout_);
}

}  // namespace lumeno
