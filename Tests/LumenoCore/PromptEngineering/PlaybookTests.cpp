/*
 * Checks how a request is matched to stock guidance on motion, performance, visual design, bugs or
 * open-ended improvement. Playbook::match takes an analysed request and the project context and
 * returns the guidance of the first rule that applies, or nothing. Playbook::pace reads the wanted
 * speed and qualities from the text; motion guidance depends on that reading and on the frameworks
 * and languages in the context.
 */
#include "PromptEngineering/Playbook.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace lumeno;
using Playbook::Pace;

namespace {

// Some tests dereference the result without checking it. They do so with requests that the table
// in the first test already expects to match.
std::optional<PlaybookGuidance> matchRequest(const std::string& request, const RetrievedContext& context = {}) {
    return Playbook::match(RequestAnalysis(request), context);
}

}  // namespace

TEST(Playbook, MatchesFirstApplicableRule) {
    struct Case { const char* request; const char* topic; };
    // Order matters where several rules could fit: "the sidebar animation feels very slow" also
    // reports slowness, yet motion wins over performance. For open-ended topics the verb, "the" or
    // "our" and a closing "better!" are cut off, so "Enhance our search results better!" leaves
    // "search results". A null topic means that no rule may apply.
    const Case cases[] = {
        {"make the panel open more smoothly", "Animation and motion quality"},
        {"the sidebar animation feels very slow", "Animation and motion quality"},
        {"the drawer should be snappy and fast when it slides", "Animation and motion quality"},
        {"search is slow", "Performance"},
        {"the db query is slow under load", "Performance"},
        {"add error handling to the parser", nullptr},
        {"the layout looks off", "Visual design quality"},
        {"the app crashes on launch", "Bug investigation"},
        {"Improve the onboarding flow", "an open-ended improvement to onboarding flow"},
        {"Please make the settings screen nicer.", nullptr},  // "screen" makes it a UI task
        {"Enhance our search results better!", "an open-ended improvement to search results"},
        {"Polish our search results", "Visual design quality"},
        {"improve the checkout page of the admin area", nullptr},
        {"support dark themes", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::optional<PlaybookGuidance> guidance = matchRequest(c.request);
        if (!c.topic) {
            EXPECT_FALSE(guidance.has_value());
            continue;
        }
        ASSERT_TRUE(guidance.has_value());
        EXPECT_EQ(guidance->topic, c.topic);
    }
}

TEST(Playbook, ComplexRequestsGetNoPlaybook) {
    RequestAnalysis analysis("the app crashes on launch");
    // Overwrites the computed value so that the same text is tried on both sides of the limit: 4
    // still gets guidance, 5 does not.
    analysis.complexity = 5;
    EXPECT_FALSE(Playbook::match(analysis, {}).has_value());
    analysis.complexity = 4;
    EXPECT_TRUE(Playbook::match(analysis, {}).has_value());
}

TEST(Playbook, PaceReadsSpeedIntensityAndQualities) {
    struct Case { const char* text; Pace pace; std::optional<std::string> direction; };
    // The direction follows a fixed order, not that of the text: "graceful and smooth" is reported
    // as "smooth, graceful". Words for the same speed merge, so "snappy and fast" gives a single
    // "fast". A quality alone, as in "smoothly", leaves the pace neutral.
    const Case cases[] = {
        {"make the panel open more smoothly", Pace::neutral, "smooth"},
        {"the sidebar animation feels very slow", Pace::verySlow, "very slow"},
        {"the drawer should be snappy and fast when it slides", Pace::fast, "fast"},
        {"a relaxed, graceful and smooth fade", Pace::slow, "slow, smooth, graceful"},
        {"instant, fluid and snappy", Pace::fast, "fast, fluid"},
        {"the modal jumps", Pace::neutral, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Playbook::pace(c.text), (Playbook::PaceReading{c.pace, c.direction}));
    }
}

TEST(Playbook, MotionGuidanceFollowsPaceAndStack) {
    const PlaybookGuidance smooth = *matchRequest("make the panel open more smoothly");
    EXPECT_EQ(smooth.direction, "smooth");
    EXPECT_EQ(smooth.goodLooksLike.front(),
              "Inspect timing and choose pacing based on the reported symptom and existing interaction.");
    // Seven lines is the size without a known stack; the platform lines below come on top of it.
    EXPECT_EQ(smooth.goodLooksLike.size(), 7u);
    EXPECT_EQ(smooth.investigate.size(), 4u);

    RetrievedContext context;
    context.frameworks = {"SwiftUI"};
    context.languages = {"TypeScript"};
    const PlaybookGuidance both = *matchRequest("the sidebar animation feels very slow", context);
    EXPECT_EQ(both.goodLooksLike.front(), "Preserve the requested slow, graceful pacing with a soft ease-in-out.");
    // Seven general lines plus one for SwiftUI and one for TypeScript, appended at indexes 7 and
    // 8.
    ASSERT_EQ(both.goodLooksLike.size(), 9u);
    // rfind with position 0 can only match at the very start, so this tests for a prefix.
    EXPECT_EQ(both.goodLooksLike[7].rfind("Apple platforms: ", 0), 0u);
    EXPECT_EQ(both.goodLooksLike[8].rfind("Web: ", 0), 0u);

    const PlaybookGuidance fast = *matchRequest("the drawer should be snappy and fast when it slides");
    EXPECT_EQ(fast.goodLooksLike.front(), "Keep the requested fast response without abrupt visual jumps.");
}

TEST(Playbook, PerformanceLooksAtDatabaseWordsInRequirementsToo) {
    EXPECT_EQ(matchRequest("search is slow")->investigate.size(), 2u);
    EXPECT_EQ(matchRequest("the db query is slow under load")->investigate.back(),
              "For concurrent database timeouts, check query plans and access patterns, connection-pool waits, lock "
              "contention, timeout evidence, and CPU, memory or I/O saturation as candidates; change only the cause "
              "supported by measurements.");
    // The request itself has no database word; "SQL query" in the confirmed requirement is what
    // brings in the query advice.
    const PlaybookGuidance confirmed =
        Playbook::performance(RequestAnalysis("search is slow", {"it runs one SQL query per row"}));
    EXPECT_EQ(confirmed.investigate.back(),
              "Inspect query plans, query timings and access patterns; treat bottlenecks as hypotheses until "
              "diagnostics support them.");
    // No direction is set even though the request says "slow", which the motion rule would read as
    // a pace.
    EXPECT_FALSE(confirmed.direction.has_value());
}

TEST(Playbook, OpenEndedImprovementNamesItsSubject) {
    const PlaybookGuidance guidance = *matchRequest("Improve the onboarding flow");
    // The subject is inserted into the sentence without its article, just as in the topic.
    EXPECT_EQ(guidance.investigate.front(),
              "Find the code that implements onboarding flow and describe how it works today: files, entry points and "
              "what it depends on.");
    EXPECT_TRUE(guidance.examples.empty());
    EXPECT_EQ(guidance.avoid.size(), 3u);
    // bug() takes no request, so its example is the same for each bug report.
    EXPECT_EQ(Playbook::bug().examples.front(),
              "Good report: \"Cause: the retry counter was reset on every call. Fix: move it outside the loop. Test: "
              "added a case that fails on the old code. Ran the full suite.\"");
}
