/*
 * Matches the wording of a request against keyword patterns and hands back a fixed three-step
 * plan, or nothing when no pattern fits. The patterns are tried in the order rename, removal,
 * small visual change, and the first hit wins: "rename the button and delete the icon" gets the
 * rename plan. Each plan is built on first use, kept in a function-local static, and copied into
 * the returned optional, so callers may edit their copy.
 */
#include "PromptEngineering/QuickRecipes.hpp"

#include "Text/Text.hpp"

namespace lumeno::QuickRecipes {

namespace {

struct Step {
    const char* title;
    const char* detail;
};

// Pass exactly three steps: a longer list does not compile, while a shorter one leaves null titles
// and details that cannot become strings.
Recipe makeRecipe(const Step (&steps)[3], std::vector<std::string> criteria, std::vector<std::string> checks,
                  std::vector<std::string> advice) {
    // The last three members share one type, so their order here must follow the struct; a swap
    // would still compile.
    Recipe recipe{{}, std::move(criteria), std::move(checks), std::move(advice)};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> dependsOn;
        // The previous step's id equals the zero-based index: at i = 1 the task is "t2" and
        // depends on "t1".
        if (i > 0) dependsOn.push_back("t" + std::to_string(i));
        recipe.steps.push_back(PlanTask{"t" + std::to_string(i + 1), steps[i].title, steps[i].detail, dependsOn});
    }
    return recipe;
}

const Recipe& renameRecipe() {
    static const Recipe recipe = makeRecipe(
        {{"Find every usage", "Search code, strings, tests, docs and config for the old name before editing."},
         {"Rename consistently", "Update the definition and every usage without changing behavior."},
         {"Verify", "Build and run the existing tests."}},
        {"No stale references to the old name remain unless intentionally kept.", "Behavior is unchanged."},
        {"Search the project for the old name and review every remaining match.",
         "Run the build and the existing tests."},
        {"Prefer the language's rename tooling over plain search-and-replace."});
    return recipe;
}

const Recipe& removalRecipe() {
    static const Recipe recipe = makeRecipe(
        {{"Find what depends on it", "List every usage and everything that would break before deleting."},
         {"Remove it and clean up", "Delete the code and any dead references, imports and tests."},
         {"Verify", "Build and run the existing tests."}},
        {"Nothing references the removed code.", "Unrelated behavior is unchanged."},
        {"Run the build and the existing tests.", "Search for leftover references."},
        {"If something still depends on it, report that instead of removing it silently."});
    return recipe;
}

const Recipe& smallChangeRecipe() {
    static const Recipe recipe = makeRecipe(
        {{"Locate the component", "Find where this element is defined and how similar ones are built."},
         {"Make the change", "Follow the existing components and design tokens."},
         {"Check it visually", "Confirm the result and its states."}},
        {"The change appears where requested.", "Nothing else in the UI changes."},
        {"Check the element in each relevant state (hover, focus, disabled) and in light and dark appearance if "
         "supported.",
         "Run the build and the existing tests."},
        {"Reuse the existing component or design tokens instead of adding new styles.",
         "Keep the element reachable and labeled for keyboard and screen-reader users."});
    return recipe;
}

}  // namespace

std::optional<Recipe> recipe(const RequestAnalysis& analysis) {
    // The patterns below are written in lower case, so the text has to be lowered before matching.
    const std::string lower = text::lower(analysis.text);
    if (text::matches(lower, "\\brename\\b")) return renameRecipe();
    // Whole words only: "removed" or "deleting" does not select this plan.
    if (text::matches(lower, "\\b(remove|delete|drop|get rid of)\\b")) return removalRecipe();
    // A small element named inside a larger piece of work is not a small change.
    if (text::matches(lower, "\\b(tooltip|label|icon|button|placeholder|caption|copy|padding|margin|spacing|font "
                             "size|tint)\\b") &&
        !text::matches(lower, "\\b(dark mode|theme|redesign|onboarding|flow)\\b"))
        return smallChangeRecipe();
    return std::nullopt;
}

}  // namespace lumeno::QuickRecipes
