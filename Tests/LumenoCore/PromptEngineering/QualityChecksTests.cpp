/*
 * Pins down, through small hand-made inputs, the rules that sort plan tasks into roles, wire their
 * dependencies, spot vague criteria and recognise repeated guidance. The checks build on each
 * other: a task's title gives its role, the role decides which dependencies it may keep or gains,
 * and the same likeness test that compares two lines also explains which lines and tasks get
 * merged. Inputs are passed as constants or temporaries and results are compared by value, so no
 * test depends on another or on the order they run in.
 */
#include "PromptEngineering/PromptQuality.hpp"

#include <gtest/gtest.h>

using namespace lumeno;
using PromptQuality::TaskRole;

namespace {

// Leaves the detail empty because the dependency tests look only at ids, titles and links. The
// braces fill PlanTask by position, so the order must stay id, title, detail, dependsOn.
PlanTask task(std::string id, std::string title, std::vector<std::string> dependsOn = {}) {
    return {std::move(id), std::move(title), "", std::move(dependsOn)};
}

}  // namespace

TEST(QualityChecksTests, RoleComesFromTheTitleLead) {
    struct Case { const char* title; TaskRole role; };
    // The first two rows hold the same words in a different order, which shows that the leading
    // word decides. Blanks around the title are ignored, and an empty title falls back to "other"
    // rather than failing.
    const Case cases[] = {
        {"Test the fix", TaskRole::verification},
        {"Fix the test", TaskRole::implementation},
        {"  Investigate the crash\n", TaskRole::investigation},
        {"Run the build", TaskRole::verification},
        {"Compare before and after", TaskRole::verification},
        {"Add regression tests for the parser", TaskRole::verification},  // anywhere in the title
        {"Analyse the logs", TaskRole::investigation},
        {"Optimise the query", TaskRole::implementation},
        {"Testing strategy", TaskRole::other},  // "test" must end at a word boundary
        {"Document the API", TaskRole::other},
        {"", TaskRole::other},
    };
    for (const auto& c : cases) {
        // EXPECT does not stop the loop, so a failure needs the title attached to tell which row
        // it came from.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(PromptQuality::role(task("t", c.title)), c.role);
    }
}

TEST(QualityChecksTests, NormalizeDependenciesOrdersByRole) {
    // No list mentions "trace", so finding it in a result proves that links are added as well as
    // removed. "ghost" and "missing" name no task.
    const std::vector<PlanTask> tasks{
        task("inspect", "Inspect the loader", {"fix", "notes"}),
        task("fix", "Fix the loader", {"verify", "notes", "ghost"}),
        task("notes", "Document the change", {"fix", "notes", "missing"}),
        task("verify", "Verify the loader", {"verify", "notes", "inspect"}),
        task("trace", "Trace the failure"),
    };
    const auto out = PromptQuality::normalizeDependencies(tasks);
    // Has to be an ASSERT, since the fixed indexes below would read past the end of a shorter
    // result.
    ASSERT_EQ(out.size(), tasks.size());
    // Investigation keeps only "other"; implementation loses the verification step and waits
    // for every investigation; verification drops itself and waits for every implementation;
    // "other" only loses ids that name no task or itself.
    EXPECT_EQ(out[0].dependsOn, (std::vector<std::string>{"notes"}));
    // From {verify, notes, ghost}, verify goes because of its role and ghost because no task has
    // that id. That leaves notes, and then the two investigations are appended in task order.
    EXPECT_EQ(out[1].dependsOn, (std::vector<std::string>{"notes", "inspect", "trace"}));
    EXPECT_EQ(out[2].dependsOn, (std::vector<std::string>{"fix"}));
    // "inspect" goes as well as the task's own id. The order still holds, because verify waits for
    // fix and fix waits for inspect.
    EXPECT_EQ(out[3].dependsOn, (std::vector<std::string>{"notes", "fix"}));
    EXPECT_TRUE(out[4].dependsOn.empty());
    // Callers can rely on position: only the links change, and neither the order nor the id or
    // title of a task does.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(out[i].id, tasks[i].id);
        EXPECT_EQ(out[i].title, tasks[i].title);
    }
}

TEST(QualityChecksTests, NormalizeDependenciesDropsRepeatsCaseInsensitively) {
    // All three titles have the role "other", so no links are added by role and the result shows
    // the removal of repeats alone. The spelling that came first is the one kept.
    const auto out = PromptQuality::normalizeDependencies(
        {task("a", "Document A"), task("A", "Document B"), task("c", "Document C", {"a", "A", "a."})});
    // "A" repeats "a" once lower-cased and trimmed of punctuation, so only the first stays.
    EXPECT_EQ(out[2].dependsOn, (std::vector<std::string>{"a"}));
}

TEST(QualityChecksTests, NormalizeDependenciesToleratesRepeatedIds) {
    // Both "x" tasks list their own id, and the second one has a different role from the first, so
    // a lookup by id cannot tell them apart.
    const std::vector<PlanTask> tasks{
        task("x", "Inspect the cache", {"x"}),
        task("x", "Fix the cache", {"x", "y"}),
        task("y", "Verify the cache", {"x", "y"}),
    };
    const auto out = PromptQuality::normalizeDependencies(tasks);
    ASSERT_EQ(out.size(), 3u);
    for (const auto& t : out)
        for (const auto& d : t.dependsOn) EXPECT_NE(d, t.id) << t.title;
    // The first "x" decides the id's role (investigation), so the fix may not depend on y and
    // the verification finds no implementation id but its own neighbour's.
    EXPECT_TRUE(out[1].dependsOn.empty());
}

TEST(QualityChecksTests, GenericCriterion) {
    struct Case { const char* line; bool vague; };
    // A line counts as vague for its wording as a whole, while a stated figure or a concrete
    // result, such as 429 or one row per order, makes it specific. An empty line is not vague.
    const Case cases[] = {
        {"No new bugs or regressions in existing functionality", true},
        {"The settings window opens quickly", true},
        {"Switching between tabs feels smooth", true},
        {"No API changes and no functional regressions", true},
        {"The API remains stable under concurrent load", true},
        {"Search is significantly faster", true},
        {"All UI elements are styled correctly", true},
        {"Everything works as intended", true},
        {"Code follows best practices", true},
        {"The API stays consistent and reliable, without errors", true},
        {"Nothing that causes new issues gets introduced", true},
        {"The API stays consistent\nunder load", false},  // the vague words of one line, not of two
        {"Nothing that causes new issues\ngets introduced", false},
        {"Loads in under 200 ms", false},
        {"The export writes a CSV with one row per order", false},
        {"Returns 429 after the fifth failed attempt", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(PromptQuality::genericCriterion(c.line), c.vague);
    }
}

TEST(QualityChecksTests, SameGuidance) {
    struct Case { const char* a; const char* b; bool same; };
    // The token rule needs the same kind of action and a shared part of at least 0.55: 4 of 6 is
    // about 0.67 and passes, 2 of 4 is 0.5 and fails. Two empty lines do not match each other.
    const Case cases[] = {
        {"Profile the query path", "Measure query latency", true},  // both measure, 4 of 6 tokens shared
        {"Add a cache", "Add an index", false},                    // both remedies, one shared token
        {"Check pool waits", "Check pool waits.", true},            // similar words
        {"Inspect connection pool waits", "Monitor the connection pool for waits", true},
        {"Inspect the settings screen", "Review the settings screen layout", true},  // shared "investigate-work" marker
        {"Inspect the settings screen", "Inspect the login flow", false},  // 2 of 4 shared: under 0.55
        {"Document the API", "Describe the API", false},  // action "other" never matches by tokens
        {"", "", false},
    };
    for (const auto& c : cases) {
        // The first operand must become a std::string, because two character pointers cannot be
        // joined with +.
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(PromptQuality::sameGuidance(c.a, c.b), c.same);
    }
}

TEST(QualityChecksTests, SemanticDedupeKeepsFirstAndNeverReturnsContext) {
    EXPECT_EQ(PromptQuality::semanticDedupe({"Check pool waits", "Check pool waits."}, {}),
              (std::vector<std::string>{"Check pool waits"}));
    // The second list only filters. "Measure query latency" goes because it matches the context
    // line, and that context line is not added to the result.
    EXPECT_EQ(PromptQuality::semanticDedupe({"Measure query latency", "Add a cache"}, {"Profile the query path"}),
              (std::vector<std::string>{"Add a cache"}));
}

TEST(QualityChecksTests, DedupeTasksMergesIntoTheFirst) {
    // Tasks 1 and 3 match by title but are not neighbours, so the merge has to reach back past
    // task 2.
    const std::vector<PlanTask> tasks{
        {"1", "Profile the query path", "Short.", {"0", "a"}},
        {"2", "Add a cache", "", {}},
        {"3", "Measure query latency", "Longer detail wins over the short one.", {"A", "b"}},
    };
    const auto out = PromptQuality::dedupeTasks(tasks);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, "1");
    EXPECT_EQ(out[0].title, "Profile the query path");
    EXPECT_EQ(out[0].detail, "Longer detail wins over the short one.");
    // "A" repeats "a" when case is ignored, so only "b" is new. "0" stays although no task has
    // that id: merging does not prune unknown links, normalizeDependencies does.
    EXPECT_EQ(out[0].dependsOn, (std::vector<std::string>{"0", "a", "b"}));
    EXPECT_EQ(out[1].id, "2");
}
