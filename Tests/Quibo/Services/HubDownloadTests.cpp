// Downloads against a real HTTP server on 127.0.0.1 that behaves like the model hub, or
// misbehaves on purpose.

#include "Services/HubDownload.hpp"
#include "HubServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

using namespace quibo;
using namespace std::chrono_literals;
using quibo::testing::HubServer;

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HubDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(7);
        content_ = "GGUF";
        for (int i = 0; i < 600 * 1024; ++i) content_ += static_cast<char>(random() & 0xFF);
        std::filesystem::create_directories(served_.path() / "org/Model");
        std::ofstream(served_.path() / "org/Model/model.gguf", std::ios::binary) << content_;
        server_ = std::make_unique<HubServer>(served_.path());
    }

    std::string failure(const std::string& mode, const HubDownload::StallLimit& stall = {}) {
        try {
            HubDownload::download(url(mode), destination(), {}, {}, stall);
        } catch (const DownloadError& error) {
            return error.what();
        }
        ADD_FAILURE() << mode << ": the download succeeded";
        return {};
    }

    std::string url(const std::string& mode) const { return server_->endpoint(mode) + "/org/Model/resolve/main/model.gguf"; }
    std::filesystem::path destination() const { return target_.path() / "models/org/Model/model.gguf"; }
    std::filesystem::path part() const { return target_.path() / "models/org/Model/model.gguf.part"; }

    std::string content_;
    TemporaryFolder served_, target_;
    std::unique_ptr<HubServer> server_;
};

}  // namespace

TEST_F(HubDownloadTest, DownloadsCompletelyWithProgressEndingAtOne) {
    for (const char* mode : {"ok", "plain"}) {
        SCOPED_TRACE(mode);
        std::vector<double> progress;
        HubDownload::download(url(mode), destination(), [&](double f) { progress.push_back(f); }, {});
        EXPECT_EQ(readAll(destination()), content_);
        EXPECT_FALSE(std::filesystem::exists(part()));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        std::filesystem::remove(destination());
    }
}

TEST_F(HubDownloadTest, ResumesFromThePartFile) {
    std::filesystem::create_directories(destination().parent_path());
    const std::size_t had = content_.size() * 2 / 5;
    std::ofstream(part(), std::ios::binary) << content_.substr(0, had);

    HubDownload::download(url("ok"), destination(), {}, {});
    EXPECT_EQ(readAll(destination()), content_);
    EXPECT_EQ(server_->requests(), (std::vector<std::string>{"ok org/Model/model.gguf bytes=" + std::to_string(had) + "-"}));
}

TEST_F(HubDownloadTest, TruncatedDownloadKeepsItsPartForResumingAndNeverTakesTheRealName) {
    try {
        HubDownload::download(url("truncate"), destination(), {}, {});
        FAIL() << "a truncated download succeeded";
    } catch (const DownloadError& error) {
        EXPECT_STREQ(error.what(), "The model download stopped before the file was complete. Try again to resume it.");
    }
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_EQ(std::filesystem::file_size(part()), content_.size() / 2);

    HubDownload::download(url("ok"), destination(), {}, {});
    EXPECT_EQ(readAll(destination()), content_);
}

TEST_F(HubDownloadTest, ChecksumMismatchDeletesTheDownload) {
    try {
        HubDownload::download(url("badsha"), destination(), {}, {});
        FAIL() << "a download with the wrong checksum succeeded";
    } catch (const DownloadError& error) {
        EXPECT_NE(std::string(error.what()).find("checksum"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(HubDownloadTest, CancelMidDownloadStopsAndKeepsThePart) {
    lumeno::CancellationToken cancellation;
    EXPECT_THROW(HubDownload::download(url("slow"), destination(),
                                       [&](double f) {
                                           if (f > 0.05) cancellation.cancel();
                                       },
                                       cancellation),
                 DownloadCancelled);
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_LT(std::filesystem::file_size(part()), content_.size());
}

TEST_F(HubDownloadTest, MissingFileIsAnError) {
    try {
        HubDownload::download(server_->endpoint("ok") + "/org/Model/resolve/main/other.gguf", destination(), {}, {});
        FAIL() << "a missing file was downloaded";
    } catch (const DownloadError& error) {
        EXPECT_STREQ(error.what(), "The model hub answered with status 404.");
    }
    EXPECT_FALSE(std::filesystem::exists(destination()));
}

TEST_F(HubDownloadTest, ABodyLongerThanTheFileIsCutOffAndNothingOfItIsKept) {
    // The hub says how large the file is; one server then promises three times that and hangs
    // up after twice, the other never stops sending.
    for (const char* mode : {"lying", "endless"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(failure(mode), "The downloaded model file is larger than the model hub said. Download it again.");
        EXPECT_FALSE(std::filesystem::exists(part()));
        EXPECT_FALSE(std::filesystem::exists(destination()));
    }
    // Stopped as soon as the file was passed, not when the server gave up; the server notes
    // what it sent once it finds the connection closed.
    std::optional<std::string> sent;
    for (const auto giveUp = std::chrono::steady_clock::now() + 30s; !sent && std::chrono::steady_clock::now() < giveUp;) {
        for (const auto& line : server_->requests())
            if (line.rfind("endless sent ", 0) == 0) sent = line;
        if (!sent) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(sent);
    EXPECT_LT(std::stoull(sent->substr(13)), 64ull << 20) << *sent;
}

TEST_F(HubDownloadTest, ATrickleBelowTheMinimumSpeedCountsAsStalledAndKeepsThePart) {
    // The default minimum speed over a short window: 160 bytes a second is far below it.
    EXPECT_EQ(failure("trickle", {.window = 2s}),
              "The model download stalled: almost nothing arrived for 2 seconds. Try again to resume it.");
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_LT(std::filesystem::file_size(part()), content_.size());
}

TEST_F(HubDownloadTest, APartialReplyResumesOnlyWhenItContinuesThePartFileWithAKnownTotal) {
    // A stale part file that is not the start of the file: anything appended to it is wrong.
    for (const char* mode : {"whole206", "unknowntotal"}) {
        SCOPED_TRACE(mode);
        std::filesystem::create_directories(destination().parent_path());
        std::ofstream(part(), std::ios::binary) << std::string(50000, 'x');
        HubDownload::download(url(mode), destination(), {}, {});
        const std::string downloaded = readAll(destination());
        EXPECT_EQ(downloaded.size(), content_.size());
        EXPECT_TRUE(downloaded == content_) << "the file is not the served one";
        EXPECT_FALSE(std::filesystem::exists(part()));
        std::filesystem::remove(destination());
    }
    // Each was asked to resume, then downloaded again from the start.
    EXPECT_EQ(server_->requests(), (std::vector<std::string>{"whole206 org/Model/model.gguf bytes=50000-",
                                                             "whole206 org/Model/model.gguf -",
                                                             "unknowntotal org/Model/model.gguf bytes=50000-",
                                                             "unknowntotal org/Model/model.gguf -"}));
}

TEST(HubDownload, ARedirectFromTLSMayOnlyLeadToTLSHoweverTheSchemeIsWritten) {
    for (const char* url : {"https://huggingface.co/a", "HTTPS://huggingface.co/a", "Https://huggingface.co/a"})
        EXPECT_EQ(HubDownload::redirectProtocols(url), "https") << url;
    for (const char* url : {"http://127.0.0.1:9/a", "HTTP://127.0.0.1:9/a"})
        EXPECT_EQ(HubDownload::redirectProtocols(url), "http,https") << url;
}

TEST(HubDownload, FileURLFollowsTheEndpointVariable) {
    ::unsetenv("HF_ENDPOINT");
    EXPECT_EQ(HubDownload::fileURL("ggml-org/Qwen3-4B-GGUF", "Qwen3-4B-Q4_K_M.gguf"),
              "https://huggingface.co/ggml-org/Qwen3-4B-GGUF/resolve/main/Qwen3-4B-Q4_K_M.gguf");
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:9/", 1);
    EXPECT_EQ(HubDownload::fileURL("a/b", "c.gguf"), "http://127.0.0.1:9/a/b/resolve/main/c.gguf");
    ::unsetenv("HF_ENDPOINT");
}
