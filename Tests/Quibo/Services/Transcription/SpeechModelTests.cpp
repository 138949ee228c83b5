#include "Services/Transcription/SpeechModel.hpp"

#include <gtest/gtest.h>

using namespace quibo;

namespace {

TEST(SpeechModelTest, CasesInOrderWithTheirRawValuesAndFiles) {
    struct Case {
        SpeechModel model;
        const char* raw;
        const char* file;
    };
    const Case cases[] = {
        {SpeechModel::tiny, "openai_whisper-tiny.en", "ggml-tiny.en.bin"},
        {SpeechModel::base, "openai_whisper-base.en", "ggml-base.en.bin"},
        {SpeechModel::small, "openai_whisper-small.en", "ggml-small.en.bin"},
    };
    ASSERT_EQ(lumeno::allCases<SpeechModel>().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(lumeno::allCases<SpeechModel>()[i], cases[i].model);
        EXPECT_EQ(lumeno::rawValue(cases[i].model), cases[i].raw);
        EXPECT_EQ(lumeno::fromRawValue<SpeechModel>(cases[i].raw), cases[i].model);
        EXPECT_EQ(ggmlFileName(cases[i].model), cases[i].file);
    }
    EXPECT_EQ(defaultSpeechModel, SpeechModel::base);
}

TEST(SpeechModelTest, OnlyTheExactRawValueMakesAModel) {
    for (const char* text : {"OpenAI_Whisper-Base.en", "base", "openai_whisper-base", " openai_whisper-base.en", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(lumeno::fromRawValue<SpeechModel>(text), std::nullopt);
    }
}

}  // namespace
