/*
 * Checks how a request's measurements and mode choose one of three tiers: simple, moderate or
 * complex. Each row is turned into a RequestAnalysis by hand and passed to the router with the
 * remaining flags, so the result does not depend on how real requests are parsed.
 */
#include "PromptEngineering/OptimizationRouter.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lumeno;

namespace {

struct Case {
    const char* name;
    PromptMode mode;
    int complexity;
    int words;
    int constraints;
    bool conditions;
    int pendingGaps;
    bool coverage;
    bool answers;
    bool context;
    OptimizationTier tier;
};

RequestAnalysis analysisFor(const Case& c) {
    RequestAnalysis a;
    // The space goes before every word but the first, so 3 gives "word word word" and the word
    // count is exact.
    for (int i = 0; i < c.words; ++i) a.text += i ? " word" : "word";
    a.complexity = c.complexity;
    a.constraints.assign(static_cast<std::size_t>(c.constraints), "Keep it");
    a.hasConditions = c.conditions;
    return a;
}

}  // namespace

TEST(OptimizationRouter, PicksTierFromComplexityEscalationAndMode) {
    using M = PromptMode;
    using T = OptimizationTier;
    // Rows mostly start from a covered five-word request of complexity 0, which is simple, and
    // change one thing. Two constraints or 26 words raise it to moderate; three constraints or 41
    // words go straight to complex. Basic mode holds such a request at moderate until complexity
    // reaches 7, while custom is already complex at 5. Context counts at complexity 2 but not at
    // 1, and pending questions alone do not raise a covered request.
    const Case cases[] = {
        {"advanced is always complex", M::advanced, 0, 1, 0, false, 0, true, false, false, T::complex},
        {"covered trivial request", M::auto_, 0, 5, 1, false, 0, true, false, false, T::simple},
        {"uncovered trivial request", M::auto_, 0, 5, 0, false, 0, false, false, false, T::moderate},
        {"pending questions with coverage", M::auto_, 1, 5, 0, false, 2, true, false, false, T::simple},
        {"answers escalate", M::auto_, 0, 5, 0, false, 0, true, true, false, T::moderate},
        {"26 words escalate", M::auto_, 0, 26, 0, false, 0, true, false, false, T::moderate},
        {"two constraints escalate", M::auto_, 0, 5, 2, false, 0, true, false, false, T::moderate},
        {"three constraints jump", M::auto_, 0, 5, 3, false, 0, true, false, false, T::complex},
        {"conditions escalate", M::auto_, 1, 5, 0, true, 0, true, false, false, T::moderate},
        {"context with complexity 1", M::auto_, 1, 5, 0, false, 0, true, false, true, T::simple},
        {"context with complexity 2", M::auto_, 2, 5, 0, false, 0, true, false, true, T::moderate},
        {"41 words jump", M::auto_, 0, 41, 0, false, 0, false, false, false, T::complex},
        {"41 words in basic", M::basic, 0, 41, 0, false, 0, false, false, false, T::moderate},
        {"41 words in basic at 7", M::basic, 7, 41, 0, false, 0, false, false, false, T::complex},
        {"complexity 5 in basic", M::basic, 5, 5, 0, false, 0, true, false, false, T::moderate},
        {"complexity 7 in basic", M::basic, 7, 5, 0, false, 0, true, false, false, T::complex},
        {"complexity 5 in custom", M::custom, 5, 5, 0, false, 0, true, false, false, T::complex},
        {"complexity 3 covered", M::auto_, 3, 5, 0, false, 0, true, false, false, T::moderate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OptimizationRouter::tier(analysisFor(c), c.mode, c.pendingGaps, c.coverage, c.answers, c.context),
                  c.tier);
    }
}
