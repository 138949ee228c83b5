/*
 * Picks a tier from the request's complexity, raises it for signs of extra work and lastly applies
 * the basic-mode cap, which must come after the raises to limit them; advanced mode skips all
 * three steps.
 */
#include "PromptEngineering/OptimizationRouter.hpp"

#include "Text/Text.hpp"

namespace lumeno::OptimizationRouter {

OptimizationTier tier(const RequestAnalysis& analysis, PromptMode mode, int pendingGaps, bool hasLocalCoverage,
                      bool hasAnswers, bool hasContext) {
    if (mode == PromptMode::advanced) return OptimizationTier::complex;

    const int c = analysis.complexity;
    const std::size_t words = text::wordCount(analysis.text);
    const std::size_t constraints = analysis.constraints.size();

    OptimizationTier result = c <= 1 ? OptimizationTier::simple
                              : c <= 4 ? OptimizationTier::moderate
                                       : OptimizationTier::complex;

    // Without local coverage every request escalates, which also covers pending questions.
    const bool escalate = (pendingGaps > 0 && !hasLocalCoverage) || hasAnswers || words > 25 || constraints > 1 ||
                          analysis.hasConditions || (c > 1 && hasContext) || !hasLocalCoverage;
    if (escalate) {
        if (result == OptimizationTier::simple) result = OptimizationTier::moderate;
        if (words > 40 || constraints >= 3) result = OptimizationTier::complex;
    }

    // Below complexity 7, basic mode stops at moderate: complexity 1 with 45 words goes from
    // simple to moderate to complex, then back to moderate.
    if (mode == PromptMode::basic && result == OptimizationTier::complex && c < 7) result = OptimizationTier::moderate;
    return result;
}

}  // namespace lumeno::OptimizationRouter
