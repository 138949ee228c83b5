/*
 * Supplies the readable texts of each prompting technique from one table. The three text functions
 * go through texts(), which uses the technique's index as the row number, and isAdvanced compares
 * that same index with a fixed boundary. The order of PromptTechnique therefore decides both which
 * texts appear and which techniques count as advanced.
 */
#include "PromptTypes.hpp"

namespace lumeno {

namespace {

// Rows are filled by position with three values of one type, so title, description and summary
// must keep this order.
struct TechniqueTexts {
    const char* displayTitle;
    const char* userDescription;
    const char* summary;
};

// In declaration order of PromptTechnique.
const TechniqueTexts techniqueTexts[] = {
    {"Keep it simple", "Use a direct instruction without extra structure.",
     "A direct, clarified instruction with no scaffolding."},
    {"Set a role", "Give the coding assistant a useful point of view.", "Frames the agent's role for this codebase."},
    {"Use project details", "Include relevant files, frameworks, and workspace notes.",
     "Adds relevant files, modules and notes from the workspace."},
    {"Organize the request", "Separate the goal, requirements, and suggestions.",
     "Separates objective, requirements and suggestions."},
    {"Choose a response format", "Ask for a clear report of the result.", "Specifies what the agent reports back."},
    {"Protect what should stay the same", "Call out what must not change.", "States what must not change."},
    {"Show an example", "Show the kind of result you want.", "Shows an example of the expected report."},
    {"Break the work into steps", "Turn a large request into manageable actions.", "Breaks the work into tasks."},
    {"Split work into separate prompts", "Create smaller prompts to run one after another.",
     "Splits the work into prompts run one after another."},
    {"Review before finishing", "Have the assistant review its changes before it finishes.",
     "Has the agent review its own diff before finishing."},
    {"Allow a few fix-and-check rounds", "Let it test and fix problems for a limited number of rounds.",
     "Implement, test, fix \u2014 up to a fixed number of attempts."},
    {"Add if/then guidance", "Say what to do when something differs from expectations.",
     "Says what to do when the code differs from expectations."},
    {"Ask it to run checks", "Include specific checks for the assistant to run.", "Defines checks the agent must run."},
    {"Guide how it uses tools", "Give tool-using assistants a clear search, edit, and check process.",
     "Search, read, act, observe \u2014 for agents with tools."},
    {"Use inspect, change, and check stages", "Work through inspect, change, and verify stages.",
     "Inspect, implement, verify and report as stages."},
    {"Put tasks in the right order", "Do prerequisite work before dependent tasks.",
     "Orders tasks by their dependencies."},
    {"Define when the work is done", "List observable signs that the request is complete.",
     "Lists explicit, checkable done conditions."},
};

// The lookup has no range check and the table takes its size from its rows, so a technique added
// without a row still compiles but has nothing to read. For example, outputFormat has index 4 and
// gets the fifth row, "Choose a response format".
const TechniqueTexts& texts(PromptTechnique t) { return techniqueTexts[caseIndex(t)]; }

}  // namespace

// These texts are separate from the raw ones: zeroShot is shown as "Keep it simple" but stored as
// "Zero-shot", so rewording a title does not affect reading stored plans.
std::string displayTitle(PromptTechnique t) { return texts(t).displayTitle; }
std::string userDescription(PromptTechnique t) { return texts(t).userDescription; }
std::string summary(PromptTechnique t) { return texts(t).summary; }
// Index 6 is fewShot, the last basic technique, and index 7 is decomposition, the first advanced
// one. Inserting a technique before that point shifts the boundary, and the 6 must move with it.
bool isAdvanced(PromptTechnique t) { return caseIndex(t) > 6; }

}  // namespace lumeno
