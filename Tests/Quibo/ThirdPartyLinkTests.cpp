// The speech and language runtimes share one ggml: both link into one program and run.

#include <gtest/gtest.h>
#include <llama.h>
#include <whisper.h>

#include <string>

TEST(ThirdPartyLink, LlamaAndWhisperShareOneGgml) {
    llama_backend_init();
    EXPECT_NE(std::string(llama_print_system_info()).find("CPU"), std::string::npos);
    EXPECT_NE(std::string(whisper_print_system_info()).find("AVX2 = 1"), std::string::npos);

    whisper_context_params params = whisper_context_default_params();
    EXPECT_EQ(whisper_init_from_file_with_params("/nonexistent/ggml-tiny.en.bin", params), nullptr);
    llama_backend_free();
}
