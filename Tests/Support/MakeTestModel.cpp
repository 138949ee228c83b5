// Writes random-weight Qwen3 test models.
//   MakeTestModel --shared                     the small models every test shares, in the build tree
//   MakeTestModel FILE [--shape small|1.7b|4b] [--answer noise|json|endless] [--seed N]
//   MakeTestModel --whisper FILE [--shape small|tiny.en|base.en|small.en] [--answer planted|noise] [--seed N]

#include "TestModel.hpp"
#include "TestWhisperModel.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

using namespace quibo::testing;

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string(argv[1]) == "--shared") {
            for (auto answer : {TestModelAnswer::noise, TestModelAnswer::jsonObject, TestModelAnswer::endless})
                std::printf("%s\n", sharedTestModel(answer).c_str());
            return 0;
        }
        if (argc >= 3 && std::string(argv[1]) == "--whisper") {
            WhisperModelShape shape;
            WhisperModelAnswer answer = WhisperModelAnswer::planted;
            std::uint64_t seed = 1;
            for (int i = 3; i + 1 < argc; i += 2) {
                const std::string key = argv[i], value = argv[i + 1];
                if (key == "--shape")
                    shape = value == "tiny.en" ? whisperTinyShape() : value == "base.en" ? whisperBaseShape()
                            : value == "small.en" ? whisperSmallShape() : WhisperModelShape{};
                else if (key == "--answer") answer = value == "noise" ? WhisperModelAnswer::noise : WhisperModelAnswer::planted;
                else if (key == "--seed") seed = std::strtoull(value.c_str(), nullptr, 10);
            }
            writeTestWhisperModel(argv[2], shape, answer, seed);
            return 0;
        }
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s FILE [--shape small|1.7b|4b] [--answer noise|json|endless] [--seed N]\n", argv[0]);
            return 2;
        }
        TestModelOptions options;
        for (int i = 2; i + 1 < argc; i += 2) {
            const std::string key = argv[i], value = argv[i + 1];
            if (key == "--shape") options.shape = value == "1.7b" ? qwen3_1_7BShape() : value == "4b" ? qwen3_4BShape() : TestModelShape{};
            else if (key == "--answer")
                options.answer = value == "json" ? TestModelAnswer::jsonObject
                                 : value == "endless" ? TestModelAnswer::endless : TestModelAnswer::noise;
            else if (key == "--seed") options.seed = std::strtoull(value.c_str(), nullptr, 10);
        }
        writeTestModel(argv[1], options);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "MakeTestModel: %s\n", error.what());
        return 1;
    }
}
