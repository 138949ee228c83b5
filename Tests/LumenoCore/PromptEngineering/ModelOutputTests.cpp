/*
 * Runs raw model text through the two ways of finding its JSON object. Whole answers go through
 * ModelOutput, which strips reasoning tags, cuts the prose away, and balances brackets with a
 * counted number of edits. Streamed answers go chunk by chunk through JSONObjectEndDetector, which
 * keeps its state between calls and answers true when the object closes. Most checks are tables of
 * small inputs, each traced by name; the rest use very large, deeply nested or badly encoded text.
 */
#include "PromptEngineering/ModelOutput.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumeno;

namespace {

struct StripCase {
    const char* name;
    std::string text;
    std::string stripped;
};

// A closing tag with no opening one drops everything before it, and an opening tag that never
// closes drops everything after it. Removal has to look again at its own result: cutting
// "<think>x</think>" out of "<thi<think>x</think>nk>" leaves a fresh "<think>", which never
// closes, so the rest goes too and the result is empty.
TEST(ModelOutputStripReasoning, RemovesClosedUnopenedAndUnclosedBlocks) {
    const StripCase cases[] = {
        {"no reasoning", "  {\"a\":1}\n", "{\"a\":1}"},
        {"closed block", "<think>plan {x}</think>\n{\"a\":1}", "{\"a\":1}"},
        {"any letter case", "<THINK>a</Think>b<think>c</THINK>d", "bd"},
        {"each block to its nearest close", "<think>a</think>keep<think>b</think>", "keep"},
        {"close without open", "reasoning {x} </think> {\"a\":1}", "{\"a\":1}"},
        {"open never closes", "{\"a\":1} <think> {\"b\":2}", "{\"a\":1}"},
        {"removal joins a new tag", "<thi<think>x</think>nk>{\"a\":1}", ""},
        {"only white space left", " \n\t<think></think> \r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelOutput::stripReasoning(c.text), c.stripped);
    }
}

struct ExtractCase {
    const char* name;
    std::string text;
    std::optional<ModelOutput::Extraction> expected;
};

// Cutting away surrounding text costs no edits; each bracket or quote added or dropped costs one,
// and more than four means no result. In the cut-off second task the text is cut back to its last
// "}", after "A", and then "]" and "}" are appended, giving 2. Balancing is not parsing:
// {"a":["x":1]} comes back unchanged with 0 edits although it is not valid JSON.
TEST(ModelOutputExtract, RecoversObjectsWithBoundedRepairs) {
    using E = ModelOutput::Extraction;
    const ExtractCase cases[] = {
        {"prose around the object", "Here you go:\n```json\n{\"a\":1}\n```\nDone.", E{"{\"a\":1}", 0}},
        {"reasoning with braces first", "<think>{\"draft\":{}}</think>{\"a\":1}", E{"{\"a\":1}", 0}},
        {"unclosed reasoning holding the object", "<think>{\"a\":1}", std::nullopt},
        {"closing tag without opening", "so {maybe}</think>{\"a\":1}", E{"{\"a\":1}", 0}},
        {"array still open at the closing brace", "{\"a\":[1,2}", E{"{\"a\":[1,2]}", 1}},
        {"object closed too early", "{\"a\":1}, \"b\":2}", E{"{\"a\":1, \"b\":2}", 1}},
        {"element lost its brace", "{\"tasks\":[{\"id\":\"t1\"},\"id\":\"t2\"}]}",
         E{"{\"tasks\":[{\"id\":\"t1\"},{\"id\":\"t2\"}]}", 1}},
        {"no brace inserted after [", "{\"a\":[\"x\":1]}", E{"{\"a\":[\"x\":1]}", 0}},
        {"stray quote before an element", "{\"tasks\":[\"{\"id\":\"t1\"}]}", E{"{\"tasks\":[{\"id\":\"t1\"}]}", 1}},
        {"cut-off second task",
         "{\"tasks\":[{\"id\":\"t1\",\"title\":\"A\"},{\"id\":\"t2\",\"title\":\"Fi",
         E{"{\"tasks\":[{\"id\":\"t1\",\"title\":\"A\"}]}", 2}},
        {"inner object closed by ]", "{\"a\":[{\"b\":1]}", E{"{\"a\":[{\"b\":1}]}", 1}},
        {"closer with nothing open", "{\"a\":1}}", E{"{\"a\":1}", 1}},
        {"braces and escapes inside strings", "{\"a\":\"}\\\"{\",\"b\":[\"]\"]}", E{"{\"a\":\"}\\\"{\",\"b\":[\"]\"]}", 0}},
        {"last brace inside an open string", "{\"a\":\"b}", std::nullopt},
        {"four closers needed", "{\"a\":[[[{\"b\":1}", E{"{\"a\":[[[{\"b\":1}]]]}", 4}},
        {"five closers needed", "{\"a\":[[[[{\"b\":1}", std::nullopt},
        {"every } before the first {", "} } {", std::nullopt},
        {"no braces", "I cannot help with that.", std::nullopt},
        {"empty", "", std::nullopt},
        // A quote carrying a combining mark is another character, so the next quote opens a string.
        {"quote with a combining mark is no quote", "{\"a\":\"\xCC\x81\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelOutput::extract(c.text), c.expected);
        // jsonObject must agree with extract on every input and differ only in leaving out the
        // edit count.
        EXPECT_EQ(ModelOutput::jsonObject(c.text), c.expected ? std::optional(c.expected->json) : std::nullopt);
    }
}

TEST(ModelOutputExtract, SurvivesHostileInput) {
    const std::string megabyte(1 << 20, '{');
    std::string alternating;
    for (int i = 0; i < (1 << 19); ++i) alternating += "{}";
    // The brackets balance at 100,000 levels, so this must come back with no edits, however deep
    // the nesting.
    std::string deepArrays = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    std::string unclosedTags;
    for (int i = 0; i < 50000; ++i) unclosedTags += "<think>{";
    unclosedTags += "}";
    // The checks after the loop read the invalid-byte string as inputs[6], so a new entry belongs
    // at the end of this list.
    const std::vector<std::string> inputs = {
        megabyte,
        megabyte + "}",
        std::string(1 << 20, '}') + "{",
        alternating,
        deepArrays,
        unclosedTags,
        std::string("{\"a\":\"\xFF\xFE\xC3\"}"),
        std::string("\xF0\x9F{\"a\":1}\x80"),
        std::string(1 << 20, '"'),
        "{" + std::string(1 << 20, ' ') + "}",
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        auto extraction = ModelOutput::extract(inputs[i]);
        if (extraction) {
            EXPECT_LE(extraction->edits, 4);
        }
    }
    EXPECT_EQ(ModelOutput::extract(deepArrays)->edits, 0);
    // Only the first early "}" is dropped; every later pair nests inside the kept object, which
    // is closed at the end.
    EXPECT_EQ(ModelOutput::extract(alternating)->edits, 2);
    // Invalid bytes become U+FFFD, so what is extracted is always valid UTF-8 text.
    EXPECT_EQ(ModelOutput::extract(inputs[6])->json, "{\"a\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

// Holds one expected answer per chunk, in feeding order.
struct DetectorCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<bool> answers;
};

// A closing tag has to discard the depth counted before it. After "x{" one brace is open; if it
// still counted, the final "{}" would only go from one to two and back, and would not fire. Once
// reasoning has closed, a later opening tag no longer hides braces, so "<think>a</think><think>{}"
// fires.
TEST(JSONObjectEndDetector, FiresWhenTheFirstTopLevelObjectOutsideReasoningCloses) {
    const DetectorCase cases[] = {
        {"object inside open reasoning", {"<think>", "{\"a\":1}"}, {false, false}},
        {"object after reasoning", {"<think>", "{\"a\":1}", "</think>{\"b\":2}"}, {false, false, true}},
        {"leading closer and an inner object", {"}", "{\"a\":{\"b\":1}", "}"}, {false, false, true}},
        {"brace inside a string", {"{\"a\":\"}\"", "}"}, {false, true}},
        {"escaped quote keeps the string open", {"{\"a\":\"\\\"}", "\"", "}"}, {false, false, true}},
        {"braces in reasoning after the scan began", {"x{", "<think>{{", "</think>", "{}"}, {false, false, false, true}},
        {"closing tag split across chunks", {"<think>{</thi", "nk>{\"a\":", "1}"}, {false, false, true}},
        {"second reasoning block is scanned", {"<think>a</think><think>{}"}, {true}},
        {"brackets do not count", {"{\"a\":[", "]", "}"}, {false, false, true}},
        {"upper-case tags", {"<THINK>{}", "</Think>{}"}, {false, true}},
        {"nothing but prose", {"Sure, here", " is the plan."}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSONObjectEndDetector detector;
        std::vector<bool> answers;
        for (const auto& chunk : c.chunks) answers.push_back(detector.feed(chunk));
        EXPECT_EQ(answers, c.answers);
    }
}

TEST(JSONObjectEndDetector, AnswersAtTheSameCharacterWhateverTheChunking) {
    // The braces inside the reasoning, inside "a } b" and after the escaped quote would each upset
    // a plain brace count.
    const std::string answer = "<think>maybe {\"x\": 1}</think>\n{\"tasks\":[{\"id\":\"t1\",\"title\":\"a } b\"}],\"c\":\"\\\"{\"}tail";
    const std::size_t closeAt = answer.rfind("}tail");
    for (std::size_t size : {std::size_t(1), std::size_t(3), std::size_t(7), answer.size()}) {
        SCOPED_TRACE(size);
        JSONObjectEndDetector detector;
        std::size_t firedAfter = 0;
        for (std::size_t pos = 0; pos < answer.size() && !firedAfter; pos += size) {
            if (detector.feed(answer.substr(pos, size))) firedAfter = std::min(pos + size, answer.size());
        }
        ASSERT_NE(firedAfter, 0u);
        // Together the two bounds say that firing happened in the chunk holding the closing brace,
        // neither earlier nor later. With size 1 they leave one possible value, closeAt + 1; with
        // larger chunks firedAfter may lie up to size - 1 characters further on.
        EXPECT_LE(closeAt + 1, firedAfter);
        EXPECT_GT(closeAt + 1 + size, firedAfter);
    }
}

TEST(JSONObjectEndDetector, SurvivesHostileInput) {
    JSONObjectEndDetector detector;
    EXPECT_FALSE(detector.feed(""));
    EXPECT_FALSE(detector.feed(std::string(1 << 20, '{')));
    EXPECT_FALSE(detector.feed("\xFF\xC3"));
    EXPECT_FALSE(detector.feed("\xA9"));
    JSONObjectEndDetector split;
    // The three bytes of one character are split across two feeds. The detector must still see the
    // quote after them as the end of the string, or the last brace would count as string content.
    EXPECT_FALSE(split.feed("{\"a\":\"\xE2\x82"));
    EXPECT_FALSE(split.feed("\xAC\""));
    EXPECT_TRUE(split.feed("}"));
}

}  // namespace
