#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// A coding agent the user can name as the target of the optimized prompt.
struct ManualAgentAdapter {
    std::string id;
    std::string displayName;

    bool operator==(const ManualAgentAdapter&) const = default;
};

namespace AgentRegistry {

const std::vector<ManualAgentAdapter>& all();
// The entry with exactly this id, else the last entry ("Other agent").
const ManualAgentAdapter& adapter(std::string_view id);

}  // namespace AgentRegistry
}  // namespace lumeno
