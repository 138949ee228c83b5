// The local provider over real managers and small models: the endless model never closes an
// object, so its answers run to the token budget exactly; the json-object model answers
// `{"a":1}`.

#include "Services/Inference/LocalLLMProvider.hpp"
#include "HubServer.hpp"
#include "ModelManagerTesting.hpp"

#include <gtest/gtest.h>

#include "Text/Text.hpp"

#include <thread>

using namespace quibo;
using namespace quibo::testing;
using lumeno::LLMError;
using lumeno::OptimizationTier;

namespace {

const std::string mainID = LocalModelManager::mainModelID;
const std::string fastID = LocalModelManager::fastModelID;

lumeno::OptimizationRequest request(OptimizationTier tier) {
    lumeno::OptimizationRequest r;
    r.analysis = lumeno::RequestAnalysis("Add a logout button to the settings page.");
    r.tier = tier;
    return r;
}

struct PlanOutcome {
    std::optional<lumeno::ModelPlan> plan;
    std::optional<LLMError> error;
};

// Calls plan() the way the pipeline does, from a thread of its own, while the main thread
// runs its event loop.
PlanOutcome planOffMainThread(LocalLLMProvider& provider, const lumeno::OptimizationRequest& r,
                              const lumeno::CancellationToken& cancellation = {}) {
    PlanOutcome outcome;
    std::atomic<bool> done{false};
    std::thread pipeline([&] {
        try {
            outcome.plan = provider.plan(r, cancellation);
        } catch (const LLMError& error) {
            outcome.error = error;
        }
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    pipeline.join();
    return outcome;
}

class LocalLLMProviderTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LUMENO_SUPPORT_DIR", support_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("LUMENO_SUPPORT_DIR"); }

    void place(const std::string& id, TestModelAnswer answer) {
        placeModel(support_.path() / "Models/models" / id, answer, *LocalModelManager::modelFileName(id));
    }

    TemporaryFolder support_, resources_;
    LocalModelManager main_{mainID, resources_.path()};
    LocalModelManager fast_{fastID, resources_.path()};
};

}  // namespace

TEST_F(LocalLLMProviderTest, ChoosesModelAndBudgetByTier) {
    place(mainID, TestModelAnswer::endless);
    place(fastID, TestModelAnswer::endless);
    LocalLLMProvider provider(&main_, &fast_);
    EXPECT_EQ(provider.identifier(), "ggml-org/Qwen3-4B-GGUF");
    const auto noJSON = LLMError::invalidResponse("No recoverable JSON object was returned.");

    // Moderate runs on the fast model when it is on disk, though not loaded yet.
    EXPECT_EQ(planOffMainThread(provider, request(OptimizationTier::moderate)).error, noJSON);
    EXPECT_EQ(fast_.lastMetrics()->outputTokens, 700);
    EXPECT_EQ(main_.lastMetrics(), std::nullopt);

    EXPECT_EQ(planOffMainThread(provider, request(OptimizationTier::complex)).error, noJSON);
    EXPECT_EQ(main_.lastMetrics()->outputTokens, 1300);

    fast_.removeDownloadedModel();
    EXPECT_EQ(planOffMainThread(provider, request(OptimizationTier::moderate)).error, noJSON);
    EXPECT_EQ(main_.lastMetrics()->outputTokens, 700);
    EXPECT_EQ(main_.lastMetrics()->sequence, fast_.lastMetrics()->sequence + 2);
}

TEST_F(LocalLLMProviderTest, SimpleTierRevisionHasNoCapButTheContextAndWorksOnTheMainThread) {
    place(mainID, TestModelAnswer::jsonObject);
    LocalLLMProvider provider(&main_, &fast_);
    auto revision = request(OptimizationTier::simple);
    revision.previousOptimizedPrompt = "Add a logout button.";
    const auto plan = provider.plan(revision, {});
    EXPECT_EQ(plan.intent, "");
    EXPECT_EQ(plan.recoveryEdits, 0);
    EXPECT_EQ(main_.lastMetrics()->outputTokens, 6);
}

TEST_F(LocalLLMProviderTest, CancelledCallEndsCancelledNotWithAnInvalidAnswer) {
    place(mainID, TestModelAnswer::endless);
    LocalLLMProvider provider(&main_, &fast_);
    for (bool byManager : {false, true}) {
        SCOPED_TRACE(byManager ? "cancel()" : "token");
        lumeno::CancellationToken cancellation;
        QTimer::singleShot(100, &main_, [&] { byManager ? main_.cancel() : cancellation.cancel(); });
        EXPECT_EQ(planOffMainThread(provider, request(OptimizationTier::complex), cancellation).error, LLMError::cancelled());
    }
}

TEST(LocalLLMProvider, PlanFromAnswer) {
    const auto whole = LocalLLMProvider::planFromAnswer("Sure!\n{\"intent\":\"Add logout\",\"objective\":\"x\"}\nDone.");
    EXPECT_EQ(whole.intent, "Add logout");
    EXPECT_EQ(whole.recoveryEdits, 0);

    // Two arrays left open inside the task list: closed with one edit each.
    const auto mended = LocalLLMProvider::planFromAnswer(
        "<think>\n\n</think>\n\n{\"intent\":\"x\",\"tasks\":[{\"id\":\"1\",\"dependsOn\":[\"a\"}}");
    EXPECT_EQ(mended.recoveryEdits, 2);
    ASSERT_EQ(mended.tasks.size(), 1u);
    EXPECT_EQ(mended.tasks[0].dependsOn, std::vector<std::string>{"a"});

    for (const char* answer : {"", "No plan today.", "<think>{\"intent\":\"x\"}"}) {
        SCOPED_TRACE(answer);
        try {
            LocalLLMProvider::planFromAnswer(answer);
            FAIL() << "an answer without JSON gave a plan";
        } catch (const LLMError& error) {
            EXPECT_EQ(error, LLMError::invalidResponse("No recoverable JSON object was returned."));
        }
    }
}

TEST(LocalLLMProvider, UndecodableAnswerQuotesAnExcerptOfAtMost700Characters) {
    // A number where the intent's text belongs fails the decode. Lengths count characters:
    // "é" is two bytes but one character.
    auto answerOfLength = [](std::size_t characters) {
        const std::string head = "{\"intent\":1,\"pad\":\"";
        const std::string tail = "\"}";
        std::string padding;
        for (std::size_t i = 0; i < characters - head.size() - tail.size(); ++i) padding += i % 2 ? "é" : "a";
        return head + padding + tail;
    };
    for (std::size_t length : {700u, 701u}) {
        SCOPED_TRACE(length);
        const std::string json = answerOfLength(length);
        ASSERT_EQ(lumeno::text::length(json), length);
        const std::string excerpt =
            length == 700 ? json : lumeno::text::prefix(json, 300) + " … " + lumeno::text::suffix(json, 380);
        try {
            LocalLLMProvider::planFromAnswer(json);
            FAIL() << "an undecodable answer gave a plan";
        } catch (const LLMError& error) {
            EXPECT_EQ(error.kind(), LLMError::Kind::invalidResponse);
            const std::string message = error.message();
            const std::string marker = " Response excerpt: ";
            const auto at = message.find(marker);
            ASSERT_NE(at, std::string::npos) << message;
            EXPECT_GT(at, 0u);
            EXPECT_EQ(message.substr(at + marker.size()), excerpt);
        }
    }
}
