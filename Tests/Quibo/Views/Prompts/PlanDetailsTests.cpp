// The plan's details as widgets: a section only for what the plan holds, every line shown even
// when empty or repeated. The lines themselves are the pure functions' (ResultTextTests).

#include "Views/Prompts/PlanDetails.hpp"

#include "RenderTesting.hpp"

#include "Views/Theme/FieldLabel.hpp"

#include <QLabel>

#include <gtest/gtest.h>

using namespace quibo;
using namespace quibo::testing;

namespace {

// The texts of the labels that show, label and lines alike, top to bottom.
QStringList shownTexts(PlanDetails& details) {
    render(details);
    QStringList texts;
    for (const QLabel* label : details.findChildren<QLabel*>())
        if (label->isVisibleTo(&details)) texts << label->text();
    return texts;
}

}  // namespace

TEST(PlanDetails, AnEmptyIntentStillShowsItsLabelOverAnEmptyLine) {
    EXPECT_EQ(PlanDetails::row("Constraints", {}, nullptr), nullptr);

    PlanDetails details;
    details.resize(400, 200);
    details.setPlan(lumeno::PromptPlan{});
    EXPECT_EQ(shownTexts(details), (QStringList{"Intent", ""}));
    const auto labels = details.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_NE(qobject_cast<FieldLabel*>(labels[0]), nullptr);
    EXPECT_GE(labels[1]->height(), labels[1]->fontMetrics().height());
}

TEST(PlanDetails, RepeatedLinesBothShowAndANewPlanReplacesTheSections) {
    lumeno::PromptPlan plan;
    plan.intent = "Add rate limiting";
    plan.constraints = {"Keep sessions", "Keep sessions"};
    PlanDetails details;
    details.resize(400, 300);
    details.setPlan(plan);
    EXPECT_EQ(shownTexts(details), (QStringList{"Intent", "Add rate limiting", "Constraints", "Keep sessions", "Keep sessions"}));

    plan.constraints.clear();
    plan.iterationLimit = 1;
    details.setPlan(plan);
    EXPECT_EQ(shownTexts(details), (QStringList{"Intent", "Add rate limiting", "Iteration limit", "1 attempt"}));
}
