/*
 * Looks up agents by id: a registered id gives its own adapter, while wrong case, an empty string
 * or an unregistered id gives the "other" adapter.
 */
#include "Agents/AgentRegistry.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

TEST(AgentRegistryTests, LooksUpExactIdsAndFallsBackToOtherAgent) {
    ASSERT_EQ(AgentRegistry::all().size(), 6u);
    EXPECT_EQ(AgentRegistry::all().front().id, "claude-code");
    EXPECT_EQ(AgentRegistry::adapter("codex").displayName, "Codex");
    EXPECT_EQ(AgentRegistry::adapter("zed").displayName, "Zed");
    for (const char* id : {"Codex", "", "vim", "other"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(AgentRegistry::adapter(id), (ManualAgentAdapter{"other", "Other agent"}));
    }
}
