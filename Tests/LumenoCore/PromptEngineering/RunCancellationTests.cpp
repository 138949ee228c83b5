#include "PromptEngineering/RunCancellation.hpp"

#include "LoginPlanSample.hpp"
#include "PromptEngineering/ClausePredicates.hpp"
#include "PromptEngineering/LLMProvider.hpp"
#include "PromptEngineering/PlanCompletion.hpp"
#include "PromptEngineering/PlanCorrection.hpp"
#include "PromptEngineering/PromptComposer.hpp"
#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/PromptQuality.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"
#include "Workspace/ContextRetriever.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace lumeno;
using lumeno::testing::loginPlan;

namespace {

bool endsCancelled(const std::function<void()>& stage) {
    try {
        stage();
    } catch (const LLMError& error) {
        return error.kind() == LLMError::Kind::cancelled;
    }
    return false;
}

}  // namespace

TEST(RunCancellation, OnlyACancelledRunsOwnThreadIsEnded) {
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_NO_THROW(RunCancellation::check());  // outside a run
    {
        const RunCancellation::Scope live(CancellationToken{});
        EXPECT_NO_THROW(RunCancellation::check());
        {
            const RunCancellation::Scope inner(cancelled);
            EXPECT_TRUE(endsCancelled(RunCancellation::check));
        }
        EXPECT_NO_THROW(RunCancellation::check());  // the outer run's token again
    }
    EXPECT_NO_THROW(RunCancellation::check());
}

// Each stage that works through a long request's sentences, clauses and rules, or a long plan's
// lines, notices a cancelled run there, and only there.
TEST(RunCancellation, EveryLongStageEndsACancelledRun) {
    std::string request = "Fix the upload retry in the cart screen. ";
    for (int i = 0; i < 40; ++i)
        request += "Do not change the invoice " + std::to_string(i) + ". Keep the coupon " + std::to_string(i) +
                   ". Must log payment " + std::to_string(i) + ". ";
    // Commands without sentence ends stay one clause, however long; its words are read before.
    std::string oneClause;
    for (int i = 0; i < 100; ++i) oneClause += "Use tabs Add tabs Keep tabs ";
    const std::vector<std::string> clauseWords = Lex::words(oneClause);
    const Lex::ClauseWords readClause(clauseWords);
    const RequestAnalysis analysis(request);
    PromptPlan local = PromptOptimizer::localPlan(analysis, {}, false);
    local.selectedTechniques = {PromptTechnique::constraints, PromptTechnique::acceptanceCriteria};
    CodebaseGraph graph;
    graph.nodes.push_back({"n1", "CartScreen", ComponentType::frontend, "src/cart", "cart", {"src/cart/Cart.tsx"}, {},
                           {}, {}, {}, Verification::confirmed});

    struct Stage {
        const char* name;
        std::function<void()> run;
    };
    const Stage stages[] = {
        {"request analysis", [&] { RequestAnalysis{request}; }},
        {"key terms", [&] { RequestAnalysis::keyTermsIn(request); }},
        {"missing terms", [&] { analysis.missingTerms("nothing of it"); }},
        {"request directives", [&] { SemanticValidator::directives(request); }},
        {"clause words", [&] { Lex::ClauseWords{clauseWords}; }},
        {"structural change", [&] { Lex::changesStructurally(readClause, {"tab"}); }},
        {"context retrieval", [&] { ContextRetriever::retrieve(analysis, "shop", graph, {}); }},
        {"plan correction", [&] { SemanticValidator::correctWithReport(loginPlan(), analysis, std::nullopt); }},
        {"plan conversion", [&] { PromptOptimizer::plan(loginPlan(), analysis, {}, {}); }},
        {"plan completion",
         [&] {
             PromptPlan plan = local;
             SemanticValidator::complete(plan, analysis, true);
         }},
        {"quality repair",
         [&] {
             PromptPlan plan = local;
             PromptQuality::repair(plan, analysis, std::nullopt);
         }},
        {"composition", [&] { PromptComposer::compose(local, {"You are an engineer.", analysis.intent, {}, {}}); }},
    };
    CancellationToken cancelled;
    cancelled.cancel();
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        EXPECT_FALSE(endsCancelled(stage.run));
        const RunCancellation::Scope run(cancelled);
        EXPECT_TRUE(endsCancelled(stage.run));
    }
}

// One search over a pasted megabyte takes longer than a Cancel may wait, and so do thousands of
// short ones, one a line: a search is given up with the run, not only the loops around it.
TEST(RunCancellation, ASearchOverALongTextIsGivenUpWithTheRun) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "row 7 ";
    CancellationToken cancelled;
    cancelled.cancel();
    const auto digits = [&] { return text::allMatches(text, "\\d").size(); };
    EXPECT_EQ(digits(), 100000u);
    {
        const RunCancellation::Scope live(CancellationToken{});
        EXPECT_EQ(digits(), 100000u);
    }
    const RunCancellation::Scope run(cancelled);
    EXPECT_EQ(digits(), 0u) << "the search went on for a cancelled run";
    EXPECT_TRUE(text::allMatches("row 7", "\\d").empty()) << "a short search was not given up";
}

// The program makes a request's cache key on the run's worker before the run, reading the whole
// request as the run does: a Cancel reaches it there, however long the request.
TEST(RunCancellation, TheCacheKeyOfALongRequestIsCancelledWithItsRun) {
    PromptOptimizer::Input input;
    for (int i = 0; i < 3000; ++i) input.text += "The upload page keeps row " + std::to_string(i) + " of src/app.ts. ";
    CancellationToken cancelled;
    cancelled.cancel();
    const PromptOptimizer optimizer;
    EXPECT_TRUE(endsCancelled([&] { optimizer.cacheKey(input, cancelled); }));
    EXPECT_EQ(optimizer.cacheKey(input, CancellationToken{}), optimizer.cacheKey(input));
}
