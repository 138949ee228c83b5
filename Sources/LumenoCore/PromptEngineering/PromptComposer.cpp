#include "PromptEngineering/PromptComposer.hpp"

#include <algorithm>
#include <unordered_set>

namespace lumeno::PromptComposer {

std::optional<std::vector<PlanTask>> topologicalOrder(const std::vector<PlanTask>& tasks) {
    std::vector<PlanTask> ordered;
    ordered.reserve(tasks.size());
    std::vector<bool> isPlaced(tasks.size(), false);
    std::unordered_set<std::string> placedIDs;
    while (ordered.size() < tasks.size()) {
        bool placedOne = false;
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            if (isPlaced[i]) continue;
            const auto& dependsOn = tasks[i].dependsOn;
            if (!std::all_of(dependsOn.begin(), dependsOn.end(),
                             [&](const std::string& id) { return placedIDs.count(id) > 0; }))
                continue;
            isPlaced[i] = true;
            placedIDs.insert(tasks[i].id);
            ordered.push_back(tasks[i]);
            placedOne = true;
            break;
        }
        if (!placedOne) return std::nullopt;
    }
    return ordered;
}

}  // namespace lumeno::PromptComposer
