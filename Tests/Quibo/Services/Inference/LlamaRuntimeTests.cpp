// The runtime on real small models: the json-object model continues every chat with
// `{"a":1} x y x y …`, the endless model with ` x y x y …`.

#include "Services/Inference/LlamaRuntime.hpp"
#include "TemporaryFolder.hpp"
#include "TestModel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace quibo;
using quibo::testing::sharedTestModel;
using quibo::testing::TestModelAnswer;

namespace {

std::shared_ptr<LlamaModel> jsonModel() {
    static auto model = LlamaModel::load(sharedTestModel(TestModelAnswer::jsonObject));
    return model;
}

// A prompt of about `words` tokens that starts with the same long instructions every time.
std::string longPrompt(int words, const std::string& request) {
    static const char* const vocabulary[] = {" keep", " the", " plan", " short", " and", " precise", " always", " answer"};
    std::string prompt = "You are a planner. Answer with one JSON object.";
    for (int i = 0; i < words; ++i) prompt += vocabulary[i % 8];
    return prompt + "\nRequest: " + request;
}

struct Collected {
    std::vector<std::string> pieces;
    std::string text() const {
        std::string all;
        for (const auto& p : pieces) all += p;
        return all;
    }
};

}  // namespace

TEST(LlamaRuntime, LoadsWithProgressEndingAtOneAndUsesTheRealTokenizer) {
    std::vector<float> progress;
    auto model = LlamaModel::load(sharedTestModel(TestModelAnswer::noise), [&](float f) {
        progress.push_back(f);
        return true;
    });
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    EXPECT_EQ(model->tokenize("Hello world!"), (std::vector<int>{9707, 1879, 0}));
    // Special tokens in plain text are plain text; in the chat they are the markers.
    EXPECT_GT(model->tokenize("<|im_end|>").size(), 1u);
    EXPECT_EQ(model->chatPrompt("Hi /no_think"), "<|im_start|>user\nHi /no_think<|im_end|>\n<|im_start|>assistant\n");
    EXPECT_EQ(model->tokenizeChat("<|im_end|>"), (std::vector<int>{151645}));
}

TEST(LlamaRuntime, LoadFailuresAndCancelledLoads) {
    TemporaryFolder folder;
    const auto bad = folder / "broken.gguf";
    std::ofstream(bad) << "GGUF but nothing else";
    EXPECT_THROW(LlamaModel::load(bad), LlamaError);
    EXPECT_THROW(LlamaModel::load(sharedTestModel(TestModelAnswer::noise), [](float) { return false; }),
                 LlamaLoadCancelled);
}

TEST(LlamaRuntime, StreamsUntilTheTokenLimitOrTheHandlerStops) {
    LlamaSession session(jsonModel());
    const lumeno::CancellationToken notCancelled;

    Collected limited;
    auto result = session.generate("Plan this.", 3, notCancelled, [&](std::string_view p) {
        limited.pieces.emplace_back(p);
        return false;
    });
    EXPECT_EQ(result.end, LlamaSession::End::tokenLimit);
    EXPECT_EQ(limited.text(), "{\"a");
    EXPECT_EQ(result.generatedTokens, 3);

    Collected stopped;
    result = session.generate("Plan this.", 0, notCancelled, [&](std::string_view p) {
        stopped.pieces.emplace_back(p);
        return p == "}";
    });
    EXPECT_EQ(result.end, LlamaSession::End::stopped);
    EXPECT_EQ(stopped.text(), "{\"a\":1}");
    EXPECT_EQ(stopped.pieces.size(), 6u);
    EXPECT_EQ(session.contextSize(), LlamaSession::minimumContext);

    Collected unstopped;
    result = session.generate("Plan this.", 12, notCancelled, [&](std::string_view p) {
        unstopped.pieces.emplace_back(p);
        return false;
    });
    EXPECT_EQ(unstopped.text(), "{\"a\":1} x y x y x y");
}

TEST(LlamaRuntime, ReusesTheSharedPrefixAndStillAnswersAsAFreshChat) {
    LlamaSession warm(jsonModel());
    const lumeno::CancellationToken notCancelled;
    auto collect = [](Collected& into) {
        return [&into](std::string_view p) {
            into.pieces.emplace_back(p);
            return false;
        };
    };
    Collected first, second, fresh;
    const auto a = warm.generate(longPrompt(1200, "add a login page"), 8, notCancelled, collect(first));
    EXPECT_EQ(a.reusedTokens, 0);
    const auto b = warm.generate(longPrompt(1200, "fix the logout bug"), 8, notCancelled, collect(second));
    EXPECT_GT(b.reusedTokens, 1200);
    EXPECT_LT(b.reusedTokens, b.promptTokens);

    LlamaSession cold(jsonModel());
    cold.generate(longPrompt(1200, "fix the logout bug"), 8, notCancelled, collect(fresh));
    EXPECT_EQ(second.text(), fresh.text());
    EXPECT_EQ(second.text(), "{\"a\":1} x y");

    // The same prompt again reuses all of it but its last token.
    const auto c = warm.generate(longPrompt(1200, "fix the logout bug"), 8, notCancelled, collect(second));
    EXPECT_EQ(c.reusedTokens, c.promptTokens - 1);
}

TEST(LlamaRuntime, APreparedContextServesTheFirstRequestAndALongerOneKeepsItsPrefix) {
    // The noise model with one seed: its answer changes with any change of what it has read.
    static auto noise = LlamaModel::load(sharedTestModel(TestModelAnswer::noise));
    LlamaSession session(noise, 0, 42);
    const lumeno::CancellationToken notCancelled;
    EXPECT_EQ(session.contextSize(), 0);
    session.prepare();
    EXPECT_EQ(session.contextSize(), LlamaSession::minimumContext);
    EXPECT_EQ(session.cachedTokenCount(), 0);  // the warm-up token is not a prefix of anything

    Collected first, longer, fresh;
    auto collect = [](Collected& into) {
        return [&into](std::string_view p) {
            into.pieces.emplace_back(p);
            return false;
        };
    };
    const auto a = session.generate(longPrompt(1200, "add a login page"), 8, notCancelled, collect(first));
    EXPECT_EQ(a.reusedTokens, 0);
    EXPECT_EQ(session.contextSize(), LlamaSession::minimumContext);

    // Too long for the prepared context: a larger one takes over the instructions' prefix.
    const auto b = session.generate(longPrompt(5000, "fix the logout bug"), 8, notCancelled, collect(longer));
    EXPECT_GE(session.contextSize(), b.promptTokens + 8);
    EXPECT_GT(b.reusedTokens, 1200);
    LlamaSession cold(noise, 0, 42);
    cold.generate(longPrompt(5000, "fix the logout bug"), 8, notCancelled, collect(fresh));
    EXPECT_EQ(longer.text(), fresh.text());
}

TEST(LlamaRuntime, CancelsBeforeTheNextPiece) {
    LlamaSession session(jsonModel());
    lumeno::CancellationToken cancelled;
    Collected pieces;
    const auto result = session.generate("Plan this.", 0, cancelled, [&](std::string_view p) {
        pieces.pieces.emplace_back(p);
        if (pieces.pieces.size() == 2) cancelled.cancel();
        return false;
    });
    EXPECT_EQ(result.end, LlamaSession::End::cancelled);
    EXPECT_EQ(pieces.text(), "{\"");
}

TEST(LlamaRuntime, CancelsDuringPromptProcessing) {
    LlamaSession session(jsonModel());
    lumeno::CancellationToken cancelled;
    std::thread canceller([&] {
        while (session.cachedTokenCount() == 0) std::this_thread::yield();
        cancelled.cancel();
    });
    bool sawPiece = false;
    const auto result = session.generate(longPrompt(6000, "anything"), 10, cancelled, [&](std::string_view) {
        sawPiece = true;
        return false;
    });
    canceller.join();
    EXPECT_EQ(result.end, LlamaSession::End::cancelled);
    EXPECT_FALSE(sawPiece);
    EXPECT_LT(session.cachedTokenCount(), result.promptTokens);

    // What was evaluated before the cancellation serves the next generation.
    Collected after;
    const auto next = session.generate(longPrompt(6000, "anything"), 3, lumeno::CancellationToken(), [&](std::string_view p) {
        after.pieces.emplace_back(p);
        return false;
    });
    EXPECT_GT(next.reusedTokens, 0);
    EXPECT_EQ(after.text(), "{\"a");
}

TEST(LlamaRuntime, SizesTheContextForPromptAndBudgetAndRefusesWhatCannotFit) {
    LlamaSession session(jsonModel());
    const lumeno::CancellationToken notCancelled;
    const auto result = session.generate(longPrompt(5000, "a long request"), 700, notCancelled,
                                         [](std::string_view) { return true; });
    EXPECT_GT(result.promptTokens, 5000);
    EXPECT_GE(session.contextSize(), result.promptTokens + 700);
    EXPECT_EQ(result.generatedTokens, 1);

    // The test model was trained on 8192 tokens.
    try {
        session.generate(longPrompt(9000, "too long"), 700, notCancelled, [](std::string_view) { return false; });
        FAIL() << "a prompt longer than the model's context was accepted";
    } catch (const LlamaError& error) {
        EXPECT_NE(std::string(error.what()).find("too long"), std::string::npos) << error.what();
    }
}

TEST(LlamaRuntime, HoldsBackIncompleteUtf8) {
    struct Case {
        const char* bytes;
        std::size_t complete;
    };
    const Case cases[] = {
        {"abc", 3},
        {"a\xC3", 1},                 // first byte of "é"
        {"a\xC3\xA9", 3},             // "é" whole
        {"\xE2\x80", 0},              // two of the three bytes of "…"
        {"x\xF0\x9F\x98", 1},         // three of the four bytes of an emoji
        {"x\xF0\x9F\x98\x80", 5},
        {"\x80", 1},                  // a stray continuation byte is passed on, not held forever
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(completeUtf8Length(c.bytes), c.complete);
    }
}
