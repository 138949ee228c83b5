#pragma once

// One analysis of a workspace folder through the analysis helper, giving the folder's codebase
// graph. The only user of the helper's "analyze" method; it stores nothing.

#include "Models/CodebaseGraph.hpp"
#include "Models/WorkspaceRecords.hpp"
#include "Workspace/HelperClient.hpp"

#include <chrono>

namespace lumeno {

// The result of "analyze".
struct AnalysisOutcome {
    CodebaseGraph graph;

    static AnalysisOutcome fromJson(const Json& json);
    bool operator==(const AnalysisOutcome&) const = default;
};

class WorkspaceAnalyzer {
public:
    // A whole project can take minutes to read the first time.
    static constexpr std::chrono::duration<double> analyzeTimeout{600.0};

    explicit WorkspaceAnalyzer(HelperClient& helper, HelperClient::Duration timeout = analyzeTimeout)
        : helper_(helper), timeout_(timeout) {}

    // Throws HelperError, or the platform's error when the helper cannot be launched. Calls may
    // overlap: each is its own request.
    AnalysisOutcome analyze(const Workspace& workspace);

private:
    HelperClient& helper_;
    HelperClient::Duration timeout_;
};

}  // namespace lumeno
