/*
 * Keeps one fixed agent list, built on the first call and handed out by reference; id lookups scan
 * it.
 */
#include "Agents/AgentRegistry.hpp"

namespace lumeno::AgentRegistry {

const std::vector<ManualAgentAdapter>& all() {
    static const std::vector<ManualAgentAdapter> agents{
        {"claude-code", "Claude Code"}, {"codex", "Codex"}, {"cursor", "Cursor"},
        {"t3-code", "T3 Code"},         {"zed", "Zed"},     {"other", "Other agent"},
    };
    return agents;
}

const ManualAgentAdapter& adapter(std::string_view id) {
    for (const auto& agent : all())
        if (agent.id == id) return agent;
    // The fallback is positional, so "other" must remain last.
    return all().back();
}

}  // namespace lumeno::AgentRegistry
