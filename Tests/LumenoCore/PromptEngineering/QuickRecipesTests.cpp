#include "PromptEngineering/QuickRecipes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace lumeno;

TEST(QuickRecipes, ChoosesRecipeByWholeWords) {
    struct Case { const char* request; const char* firstStep; };
    const Case cases[] = {
        {"Please rename fooBar to barBaz", "Find every usage"},
        {"renamed", nullptr},
        {"remove the old import", "Find what depends on it"},
        {"Get rid of the banner", "Find what depends on it"},
        {"removal of dead code", nullptr},
        {"make the save button bigger", "Locate the component"},
        {"Increase the FONT SIZE of captions", "Locate the component"},
        {"change the button colour for dark mode", nullptr},
        {"rename the button and remove the icon", "Find every usage"},
        {"delete the onboarding flow", "Find what depends on it"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::optional<QuickRecipes::Recipe> recipe = QuickRecipes::recipe(RequestAnalysis(c.request));
        if (!c.firstStep) {
            EXPECT_FALSE(recipe.has_value());
            continue;
        }
        ASSERT_TRUE(recipe.has_value());
        EXPECT_EQ(recipe->steps.front().title, c.firstStep);
    }
}

TEST(QuickRecipes, StepsChainAndCarryTheirTexts) {
    const QuickRecipes::Recipe recipe = *QuickRecipes::recipe(RequestAnalysis("make the save button bigger"));
    const std::vector<PlanTask> steps{
        {"t1", "Locate the component", "Find where this element is defined and how similar ones are built.", {}},
        {"t2", "Make the change", "Follow the existing components and design tokens.", {"t1"}},
        {"t3", "Check it visually", "Confirm the result and its states.", {"t2"}},
    };
    EXPECT_EQ(recipe.steps, steps);
    EXPECT_EQ(recipe.criteria,
              (std::vector<std::string>{"The change appears where requested.", "Nothing else in the UI changes."}));
    EXPECT_EQ(recipe.checks.size(), 2u);
    EXPECT_EQ(recipe.advice.back(), "Keep the element reachable and labeled for keyboard and screen-reader users.");
}
