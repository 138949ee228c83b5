#include "PromptEngineering/PromptOptimizer.hpp"

#include "ScriptedProvider.hpp"
#include "Text/Text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumeno;
using lumeno::testing::ScriptedProvider;
using Input = PromptOptimizer::Input;
using Strings = std::vector<std::string>;

namespace {

Input input(const std::string& text) {
    Input in;
    in.text = text;
    return in;
}

Workspace workspace(const std::string& name) {
    Workspace w;
    w.id = UUID::random();
    w.name = name;
    w.path = "/tmp/" + name;
    return w;
}

}  // namespace

TEST(PromptOptimizerInput, APreviousPromptIsTrimmedAndABlankOneIsAbsent) {
    const auto make = [](std::optional<std::string> previous) {
        return Input("Fix it", PromptMode::basic, {}, std::nullopt, std::nullopt, {}, 3, {}, {}, std::move(previous),
                     {}, std::nullopt);
    };
    EXPECT_EQ(make("  \n Step 1 \n").previousOptimizedPrompt, "Step 1");
    EXPECT_EQ(make(" \n\t ").previousOptimizedPrompt, std::nullopt);
    EXPECT_EQ(make(std::nullopt).previousOptimizedPrompt, std::nullopt);
    EXPECT_EQ(make("\t").text, "Fix it");

    const PromptOptimizer optimizer;
    EXPECT_EQ(optimizer.cacheKey(make("   ")), optimizer.cacheKey(make(std::nullopt)));
    EXPECT_NE(optimizer.cacheKey(make("Step 1")), optimizer.cacheKey(make(std::nullopt)));
}

TEST(PromptOptimizerCacheKey, IsTheDigestOfTheTwelveFieldsInTheirPersistedOrder) {
    Input in = input("  Fix the login bug  ");
    in.mode = PromptMode::custom;
    in.customTechniques = {PromptTechnique::zeroShot, PromptTechnique::constraints, PromptTechnique::acceptanceCriteria};
    in.userAnswers = {{"repro", "How do you reproduce it?", "Wrong password twice"}, {"env", "Where?", "Staging"}};
    in.unansweredQuestions = {"Which browser?", "Since when?"};
    in.previousOptimizedPrompt = "Old prompt";
    in.previousConfirmedRequirements = {"Keep sessions", "Log failures"};
    in.revisionOf = UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    in.iterationLimit = 4;

    const RetrievedContext noContext;  // no workspace, graph or notes
    const std::string joined = std::string("Fix the login bug") + "\x1f" + "Custom" + "\x1f" +
                               "Acceptance criteria,Constraint specification,Zero-shot" + "\x1f" + noContext.hash() + "\x1f" +
                               "repro:Wrong password twice\nenv:Staging" + "\x1f" + "Which browser?\nSince when?" +
                               "\x1f" + "Old prompt" + "\x1f" + "Keep sessions\nLog failures" + "\x1f" +
                               "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D" + "\x1f" + "4" + "\x1f" + "local" + "\x1f" +
                               "v6-context-revision";
    const std::string key = PromptOptimizer().cacheKey(in);
    EXPECT_EQ(key, sha256Hex(joined));
    EXPECT_TRUE(text::matches(key, "^[0-9a-f]{64}$"));

    auto provider = std::make_shared<ScriptedProvider>(std::vector<ScriptedProvider::Step>{}, "Qwen3-4B");
    EXPECT_EQ(PromptOptimizer(provider).cacheKey(in),
              sha256Hex(text::replaceAllLiteral(joined, "\x1flocal\x1f", "\x1fQwen3-4B\x1f")));
}

TEST(PromptOptimizerCacheKey, KeysFollowWhatChangesTheRunAndNothingElse) {
    const PromptOptimizer optimizer;
    Input base = input("Add a dark mode toggle to the settings screen");
    base.userAnswers = {{"a", "First?", "one"}, {"b", "Second?", "two"}};
    base.unansweredQuestions = {"Which theme?", "Which platform?"};
    const std::string key = optimizer.cacheKey(base);

    Input reworded = base;
    reworded.userAnswers[0].question = "The first question, worded anew?";
    EXPECT_EQ(optimizer.cacheKey(reworded), key);

    Input sameNameElsewhere = base;
    sameNameElsewhere.workspace = workspace("shop");
    Input otherSameName = base;
    otherSameName.workspace = workspace("shop");
    EXPECT_EQ(optimizer.cacheKey(sameNameElsewhere), optimizer.cacheKey(otherSameName));

    Input answersSwapped = base;
    std::swap(answersSwapped.userAnswers[0], answersSwapped.userAnswers[1]);
    Input questionsSwapped = base;
    std::swap(questionsSwapped.unansweredQuestions[0], questionsSwapped.unansweredQuestions[1]);
    Input otherLimit = base;
    otherLimit.iterationLimit = 2;
    for (const Input* changed : {&answersSwapped, &questionsSwapped, &otherLimit, &sameNameElsewhere})
        EXPECT_NE(optimizer.cacheKey(*changed), key);
}
