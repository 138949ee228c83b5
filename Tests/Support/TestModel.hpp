#pragma once

// Random-weight Qwen3-architecture GGUF models carrying the real Qwen3 tokenizer, written at
// test time so that nothing binary is committed. Their output is noise unless an answer is
// planted: then the weights make the model continue the chat with a fixed token chain, so a
// test can rely on where the JSON object closes and whether the answer ever ends.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quibo::testing {

struct TestModelShape {
    int embedding = 64;
    int layers = 2;
    int heads = 4;
    int kvHeads = 2;
    int headSize = 16;
    int feedForward = 128;
    int contextLength = 8192;
    int vocabSize = 151936;  // the released files pad the tokenizer's 151669 entries to this
    bool quantized = false;  // Q4_K_M as released; otherwise small float tensors
};

// The released shapes of the two models, for benchmarks.
TestModelShape qwen3_1_7BShape();
TestModelShape qwen3_4BShape();

enum class TestModelAnswer {
    noise,       // untouched random weights
    jsonObject,  // `{"a":1}` then ` x y x y …` without end: the object closes on the 6th piece
    endless,     // ` x y x y …` without end: never closes an object, never stops by itself
};

struct TestModelOptions {
    TestModelShape shape;
    TestModelAnswer answer = TestModelAnswer::noise;
    std::uint64_t seed = 1;
};

// The folder of the Qwen3 tokenizer package unpacked at configure time.
std::filesystem::path qwen3TokenizerDirectory();

// Writes the model to `file` (through a temporary file renamed into place). Throws
// std::runtime_error when the tokenizer cannot be read or the file cannot be written.
void writeTestModel(const std::filesystem::path& file, const TestModelOptions& options);

// The small model with this answer, shared by every test of a run: made once in the build tree
// (by the test fixture, or here when it is missing) and reused.
std::filesystem::path sharedTestModel(TestModelAnswer answer);

}  // namespace quibo::testing
