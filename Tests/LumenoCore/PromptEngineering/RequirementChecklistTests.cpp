/*
 * Checks how the open points of a request are divided: gaps() turns some into questions for the
 * user, and discoverable() turns others into instruction lines for the agent. The request helper
 * pairs a text with a chosen task type and complexity, and the tables compare the results with
 * whole lists, so order counts as much as membership. Workspace notes and frameworks reach gaps()
 * through an optional context and can close a point that the request leaves open.
 */
#include "PromptEngineering/RequirementChecklist.hpp"

#include "Json/RawEnum.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

// Sets the fields directly instead of using the constructor that takes a text, so a row can pair a
// text with a task type and test the checklist apart from classification. The default complexity
// of 5 stays clear of 0 and 1, where a request of type other is asked nothing.
RequestAnalysis request(const std::string& text, TaskType taskType, int complexity = 5) {
    RequestAnalysis analysis;
    analysis.text = text;
    analysis.taskType = taskType;
    analysis.complexity = complexity;
    return analysis;
}

// Reduces the gaps to their ids in the order received, checking on the way that each gap carries
// its request's task type. That check is not fatal: a mismatch is reported and the caller still
// gets the whole list to compare.
std::vector<std::string> gapIDs(const RequestAnalysis& analysis,
                                const std::optional<RetrievedContext>& context = std::nullopt) {
    std::vector<std::string> ids;
    for (const RequirementGap& gap : RequirementChecklist::gaps(analysis, context)) {
        EXPECT_EQ(gap.taskType, analysis.taskType);
        ids.push_back(gap.id);
    }
    return ids;
}

// The other context fields keep their defaults, so a closed point can be traced to the notes.
RetrievedContext withNotes(std::vector<std::string> notes) {
    RetrievedContext context;
    context.notes = std::move(notes);
    return context;
}

TEST(RequirementChecklist, ABugReportIsAskedWhatItLeavesOpenInChecklistOrder) {
    // Here the constructor derives the task type from the text. The assertion below ends the test
    // if that goes wrong, because the expected questions belong to bug reports.
    const RequestAnalysis analysis("The app crashes when the user clicks Save");
    ASSERT_EQ(analysis.taskType, TaskType::bugfix);
    // There is no bug.reproduction, since the text already says what the user does when the app
    // crashes.
    const std::vector<RequirementGap> expected{
        {"bug.expected_actual", TaskType::bugfix, "What did you expect, and what happened instead?"},
        {"bug.error_evidence", TaskType::bugfix, "Is there an error message, log, or stack trace to include?"},
    };
    EXPECT_EQ(analysis.gaps(), expected);
    // A context with nothing in it must close nothing, so it gives the same list as the analysis
    // gives by itself.
    EXPECT_EQ(RequirementChecklist::gaps(analysis, RetrievedContext{}), expected);
    EXPECT_TRUE(RequirementChecklist::discoverable(analysis).empty());
}

TEST(RequirementChecklist, DetectorsFindTheirInformationInTheRequest) {
    struct Case {
        const char* text;
        TaskType taskType;
        std::vector<std::string> ids;
    };
    // The ids are the points still open, so near-identical texts show which words close one.
    // "Saving should work with a crash" has an expectation but no outcome and keeps
    // bug.expected_actual; adding "fails" closes it. One word can close two points: "keep the
    // layout" removes both feature.scope and feature.compatibility.
    const Case cases[] = {
        // "crashes" is not the word "crash"; the word "error" or any quote counts as evidence.
        {"The app crashes with an error when the user clicks Save", TaskType::bugfix, {"bug.expected_actual"}},
        {"The app crashes when the user clicks Save, it's annoying", TaskType::bugfix, {"bug.expected_actual"}},
        {"It shows \"Oops\" when I click Save", TaskType::bugfix, {"bug.expected_actual"}},
        {"The crash log appears", TaskType::bugfix, {"bug.reproduction", "bug.expected_actual"}},
        // Expected and actual both need a keyword.
        {"Saving should work but fails with a crash on launch", TaskType::bugfix, {}},
        {"Saving should work with a crash on launch", TaskType::bugfix, {"bug.expected_actual"}},
        {"Add a dark mode toggle", TaskType::feature,
         {"feature.acceptance", "feature.scope", "feature.compatibility"}},
        {"Add a dark mode toggle that must follow the system", TaskType::feature,
         {"feature.scope", "feature.compatibility"}},
        {"Add a dark mode toggle and keep the layout", TaskType::feature, {"feature.acceptance"}},
        {"Clean up the session cache module", TaskType::refactor, {"refactor.behavior"}},
        {"Clean up the session cache module without changing behavior", TaskType::refactor, {}},
        {"Write tests for the parser", TaskType::test, {"test.scenarios", "test.outcomes"}},
        {"Test the parser when the input is empty; it returns nothing", TaskType::test, {}},
        {"Document the sync API", TaskType::docs, {"docs.audience"}},
        {"Speed up the search", TaskType::performance, {"performance.metric", "performance.target"}},
        {"Cut search latency under 200", TaskType::performance, {}},
        // Coarse substring tests: "items" holds "ms", "website" holds "web".
        {"Speed up loading the items", TaskType::performance, {"performance.metric"}},
        {"Restyle the website header", TaskType::ui, {"ui.states", "ui.interaction"}},
        {"Restyle the header", TaskType::ui, {"ui.states", "ui.platform", "ui.interaction"}},
        {"Look into the sync code", TaskType::investigation, {"investigation.question"}},
        {"Find out why sync stalls", TaskType::investigation, {}},
        {"Set the cache size", TaskType::config, {"config.secrets", "config.rollback"}},
        {"Set the cache size in production, only for admins, with a rollback", TaskType::config, {}},
        {"Make the onboarding better", TaskType::other, {"other.outcome", "other.boundary"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without a context, only the request's own words can close a point. Points the agent can
        // look up do not show here: the open refactor request lists just refactor.behavior, while
        // its callers and tests come out of discoverable().
        EXPECT_EQ(gapIDs(request(c.text, c.taskType)), c.ids);
    }
}

// The plain texts run at the default complexity of 5, so it is their wording that silences the
// checklist, not their triviality. Leading spaces and a lowercase verb must not hide a rename.
TEST(RequirementChecklist, PlainRenamesChangesAndTrivialRequestsNeedNothing) {
    const char* plain[] = {"Rename UserStore to AccountStore", "  rename the tab", "Change the header colour to blue",
                           "Replace the logo to the new one"};
    for (const char* text : plain) {
        // The exemption holds whatever the task type, bug reports included.
        for (TaskType taskType : allCases<TaskType>()) {
            SCOPED_TRACE(std::string(text) + " / " + rawValue(taskType));
            EXPECT_TRUE(RequirementChecklist::gaps(request(text, taskType)).empty());
            EXPECT_TRUE(RequirementChecklist::discoverable(request(text, taskType)).empty());
        }
    }
    EXPECT_TRUE(RequestAnalysis("Rename UserStore to AccountStore").gaps().empty());
    // Only a request of one line reads as a plain rename.
    EXPECT_FALSE(gapIDs(request("Rename UserStore\nto AccountStore", TaskType::refactor)).empty());

    // For this type the limit lies between 1 and 2: the same two words ask nothing at 1 and raise
    // both questions at 2.
    for (int complexity : {0, 1}) EXPECT_TRUE(gapIDs(request("Tidy it", TaskType::other, complexity)).empty());
    EXPECT_EQ(gapIDs(request("Tidy it", TaskType::other, 2)), (std::vector<std::string>{"other.outcome", "other.boundary"}));
    // Low complexity does not excuse a bug report. "Tidy it" gives no steps, outcome or evidence,
    // so all three questions remain even at 0.
    EXPECT_EQ(gapIDs(request("Tidy it", TaskType::bugfix, 0)).size(), 3u);
}

// Covers the other half of the split. The lines are compared word for word, so rewording an
// instruction in the checklist means changing it here too.
TEST(RequirementChecklist, ItemsTheAgentCanSettleBecomeInstructionLinesNotQuestions) {
    struct Case {
        const char* text;
        TaskType taskType;
        std::vector<std::string> lines;
    };
    // Words in the request close these points as well: adding "only" and "for example its reads"
    // to the refactor request removes both of its lines. The feature request has three open
    // points, but all of them are questions, so its list is empty.
    const Case cases[] = {
        {"Clean up the session cache module", TaskType::refactor,
         {"Find the callers of the code being refactored to establish what is in scope.",
          "Identify the existing tests that cover this code and run them before and after."}},
        {"Clean up only the session cache module, for example its reads", TaskType::refactor, {}},
        {"Write tests for the parser", TaskType::test,
         {"Check the existing tests to see what is already covered before adding new ones."}},
        {"Document the sync API", TaskType::docs,
         {"Check where the project keeps its existing documentation and follow it.",
          "Look at neighboring documentation to see whether it includes examples, and match it."}},
        {"Speed up the search", TaskType::performance,
         {"Find an existing benchmark or realistic workload in the repository to measure with."}},
        {"Look into the sync code", TaskType::investigation,
         {"Report findings with file references and the commands you ran."}},
        {"Set the cache size", TaskType::config,
         {"Find the existing configuration for each environment before changing any of them."}},
        {"Add a dark mode toggle", TaskType::feature, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RequirementChecklist::discoverable(request(c.text, c.taskType)), c.lines);
    }
}

// A note may close a point only if it is tied to the request, either by shared long words or
// because the request itself mentions notes.
TEST(RequirementChecklist, WorkspaceNotesAndFrameworksCountWhenTheyBearOnTheRequest) {
    const RequestAnalysis dashboard = request("Add a dashboard export", TaskType::feature);
    const std::vector<std::string> all{"feature.acceptance", "feature.scope", "feature.compatibility"};
    const std::vector<std::string> afterNote{"feature.scope", "feature.compatibility"};
    struct Case {
        const char* name;
        RequestAnalysis analysis;
        std::vector<std::string> notes;
        std::vector<std::string> ids;
    };
    // Each note contains "must", which would close feature.acceptance if the note counted. Sharing
    // "dashboard" and "export" is enough; "dashboard" alone is not, nor are the short words "csv"
    // and "tab". In the last row the request says "my note", so even an unrelated note counts.
    const Case cases[] = {
        {"shares two long words", dashboard, {"Dashboard export must stay CSV"}, afterNote},
        {"shares one long word", dashboard, {"The dashboard must load fast"}, all},
        {"shares only short words", request("Add a CSV tab", TaskType::feature), {"csv tab must work"}, all},
        {"the request mentions notes", request("Add a CSV tab as in my note", TaskType::feature),
         {"Unrelated text that must hold"}, afterNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gapIDs(c.analysis, withNotes(c.notes)), c.ids);
    }

    const RequestAnalysis ui = request("Restyle the header", TaskType::ui);
    RetrievedContext swiftUI;
    swiftUI.frameworks = {"SwiftUI"};
    // The framework answers ui.platform although the request never names it; unlike a note, it
    // needs no shared words. The other two questions stay.
    EXPECT_EQ(gapIDs(ui, swiftUI), (std::vector<std::string>{"ui.states", "ui.interaction"}));
}

}  // namespace
