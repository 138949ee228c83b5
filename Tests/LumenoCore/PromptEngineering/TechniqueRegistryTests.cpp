/*
 * Pins down which prompting techniques the registry selects for a mode, a request analysis, a
 * custom set and the presence of context. Each row of the table gives one combination and the full
 * expected list, so an extra, missing or misplaced technique fails it.
 */
#include "PromptEngineering/TechniqueRegistry.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace lumeno;
using T = PromptTechnique;

namespace {

// The three flags are positional, in the order conditions, tests, constraints. The text is a fixed
// filler, as the rows vary only the fields set here.
RequestAnalysis analysis(int complexity, TaskType type = TaskType::feature, bool conditions = false,
                         bool tests = false, bool constraints = false) {
    RequestAnalysis a;
    a.text = "request";
    a.complexity = complexity;
    a.taskType = type;
    a.hasConditions = conditions;
    a.mentionsTests = tests;
    if (constraints) a.constraints = {"Keep it"};
    return a;
}

}  // namespace

TEST(TechniqueRegistry, SelectsByModeAndComplexityInDeclarationOrder) {
    struct Case {
        const char* name;
        PromptMode mode;
        RequestAnalysis analysis;
        // A set forgets the order in which a row writes its techniques and iterates by enum value.
        // The last row puts verification first and still expects it last.
        std::set<T> custom;
        bool context;
        std::vector<T> techniques;
    };
    // In auto mode, complexity 0 and 1 give zeroShot plus whatever the request or context calls
    // for, 2 and 3 give the fuller list with outputFormat, and 7 drops outputFormat for
    // dependencyPlanning. Advanced mode gives a request of complexity 0 the same list as auto
    // gives a feature at 7. Basic mode leaves out conditionalBranching even when the request has
    // conditions. Custom mode adds nothing to the chosen set, not even contextInjection when
    // context is present.
    const Case cases[] = {
        {"auto moderate bugfix", PromptMode::auto_, analysis(3, TaskType::bugfix), {}, false,
         {T::role, T::structured, T::outputFormat, T::constraints, T::decomposition, T::boundedIteration,
          T::verification, T::acceptanceCriteria}},
        {"auto moderate feature with tests, context and conditions", PromptMode::auto_,
         analysis(2, TaskType::feature, true, true), {}, true,
         {T::role, T::contextInjection, T::structured, T::outputFormat, T::constraints, T::decomposition,
          T::conditionalBranching, T::verification, T::acceptanceCriteria}},
        {"auto trivial", PromptMode::auto_, analysis(1), {}, false, {T::zeroShot}},
        {"auto trivial with everything", PromptMode::auto_, analysis(0, TaskType::bugfix, true, true, true), {}, true,
         {T::zeroShot, T::contextInjection, T::constraints, T::conditionalBranching}},
        {"auto complex", PromptMode::auto_, analysis(7), {}, false,
         {T::role, T::structured, T::constraints, T::decomposition, T::verification, T::dependencyPlanning,
          T::acceptanceCriteria}},
        {"auto very complex bugfix", PromptMode::auto_, analysis(8, TaskType::bugfix), {}, false,
         {T::role, T::structured, T::constraints, T::decomposition, T::promptChaining, T::boundedIteration,
          T::verification, T::dependencyPlanning, T::acceptanceCriteria}},
        {"basic trivial with constraint and context", PromptMode::basic,
         analysis(1, TaskType::bugfix, true, true, true), {}, true, {T::zeroShot, T::contextInjection, T::constraints}},
        {"basic moderate", PromptMode::basic, analysis(2, TaskType::bugfix, true), {}, false,
         {T::structured, T::outputFormat, T::constraints}},
        {"advanced simple", PromptMode::advanced, analysis(0, TaskType::bugfix), {}, false,
         {T::role, T::structured, T::constraints, T::decomposition, T::verification, T::dependencyPlanning,
          T::acceptanceCriteria}},
        {"advanced at 7 with conditions and context", PromptMode::advanced, analysis(7, TaskType::other, true), {},
         true,
         {T::role, T::contextInjection, T::structured, T::constraints, T::decomposition, T::promptChaining,
          T::conditionalBranching, T::verification, T::dependencyPlanning, T::acceptanceCriteria}},
        {"custom empty", PromptMode::custom, analysis(9, TaskType::bugfix, true, true, true), {}, true, {}},
        {"custom in declaration order", PromptMode::custom, analysis(0), {T::verification, T::zeroShot, T::fewShot},
         true, {T::zeroShot, T::fewShot, T::verification}},
    };
    // One registry serves all rows, so a selection must not depend on the ones before it.
    const TechniqueRegistry registry;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry.select(c.mode, c.analysis, c.custom, c.context), c.techniques);
    }
}
