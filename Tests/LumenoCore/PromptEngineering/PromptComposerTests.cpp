#include "PromptEngineering/PromptComposer.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

TEST(PromptComposerTopologicalOrder, OrdersByDependencyOrFindsNone) {
    struct Case {
        const char* name;
        std::vector<PlanTask> tasks;
        std::optional<std::vector<std::string>> order;
    };
    const Case cases[] = {
        {"empty list", {}, std::vector<std::string>{}},
        {"prerequisite listed later", {{"t2", "B", "", {"t1"}}, {"t1", "A", "", {}}}, std::vector<std::string>{"t1", "t2"}},
        {"first ready task in list order",
         {{"t3", "C", "", {"t1"}}, {"t1", "A", "", {}}, {"t2", "B", "", {}}},
         std::vector<std::string>{"t1", "t3", "t2"}},
        {"cycle", {{"t1", "A", "", {"t2"}}, {"t2", "B", "", {"t1"}}}, std::nullopt},
        {"self-dependency", {{"t1", "A", "", {"t1"}}}, std::nullopt},
        {"dependency on a missing id", {{"t1", "A", "", {}}, {"t2", "B", "", {"t9"}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ordered = PromptComposer::topologicalOrder(c.tasks);
        ASSERT_EQ(ordered.has_value(), c.order.has_value());
        if (!ordered) continue;
        std::vector<std::string> ids;
        for (const auto& t : *ordered) ids.push_back(t.id);
        EXPECT_EQ(ids, *c.order);
    }
}

}  // namespace
