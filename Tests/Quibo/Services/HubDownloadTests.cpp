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

// Far more than the served file: the bound that matters when the server gives no size.
constexpr std::uint64_t largestModel = 64ull << 20;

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

    std::string failure(const std::string& mode, const HubDownload::StallLimit& stall = {},
                        std::uint64_t largest = largestModel) {
        try {
            HubDownload::download(url(mode), destination(), largest, {}, {}, {.stall = stall});
        } catch (const DownloadError& error) {
            return error.what();
        }
        ADD_FAILURE() << mode << ": the download succeeded";
        return {};
    }

    // What a server that sends without end had sent when it found the connection closed, which
    // it notes a moment after the client hangs up.
    std::optional<std::uint64_t> bytesSentWithoutEnd() const {
        for (const auto giveUp = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < giveUp;) {
            for (const auto& line : server_->requests())
                if (line.rfind("endless sent ", 0) == 0) return std::stoull(line.substr(13));
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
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
        HubDownload::download(url(mode), destination(), largestModel, [&](double f) { progress.push_back(f); }, {});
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

    HubDownload::download(url("ok"), destination(), largestModel, {}, {});
    EXPECT_EQ(readAll(destination()), content_);
    EXPECT_EQ(server_->requests(), (std::vector<std::string>{"ok org/Model/model.gguf bytes=" + std::to_string(had) + "-"}));
}

TEST_F(HubDownloadTest, TruncatedDownloadKeepsItsPartForResumingAndNeverTakesTheRealName) {
    try {
        HubDownload::download(url("truncate"), destination(), largestModel, {}, {});
        FAIL() << "a truncated download succeeded";
    } catch (const DownloadError& error) {
        EXPECT_STREQ(error.what(), "The model download stopped before the file was complete. Try again to resume it.");
    }
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_EQ(std::filesystem::file_size(part()), content_.size() / 2);

    HubDownload::download(url("ok"), destination(), largestModel, {}, {});
    EXPECT_EQ(readAll(destination()), content_);
}

TEST_F(HubDownloadTest, ChecksumMismatchDeletesTheDownload) {
    // The hub's SHA-256 in X-Linked-Etag after a redirect, or in the ETag of its own answer.
    for (const char* mode : {"badsha", "badetag"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(failure(mode),
                  "The downloaded model file is damaged: its checksum does not match the model hub's. Download it again.");
        EXPECT_FALSE(std::filesystem::exists(destination()));
        EXPECT_FALSE(std::filesystem::exists(part()));
    }
}

TEST_F(HubDownloadTest, CancelMidDownloadStopsAndKeepsThePart) {
    lumeno::CancellationToken cancellation;
    EXPECT_THROW(HubDownload::download(url("slow"), destination(), largestModel,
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
        HubDownload::download(server_->endpoint("ok") + "/org/Model/resolve/main/other.gguf", destination(), largestModel,
                              {}, {});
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
    // Stopped as soon as the file was passed, not when the server gave up.
    const auto sent = bytesSentWithoutEnd();
    ASSERT_TRUE(sent);
    EXPECT_LT(*sent, 64ull << 20);
}

TEST_F(HubDownloadTest, ABodyWithNoSizeStopsAtTheMostTheModelCanBe) {
    EXPECT_EQ(failure("endlessplain", {}, 4 * content_.size()),
              "The model hub sent more than this model can be, without saying how large the file is. Download it "
              "again.");
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(destination()));
    const auto sent = bytesSentWithoutEnd();
    ASSERT_TRUE(sent);
    EXPECT_LT(*sent, 64ull << 20);
}

TEST_F(HubDownloadTest, AChunkedBodyCutBeforeItsLastChunkIsKeptOnlyForResuming) {
    EXPECT_EQ(failure("chunkcut"), "The model download stopped before the file was complete. Try again to resume it.");
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_EQ(std::filesystem::file_size(part()), content_.size() / 2);

    HubDownload::download(url("ok"), destination(), largestModel, {}, {});
    EXPECT_EQ(readAll(destination()), content_);
    EXPECT_EQ(server_->requests().back(), "ok org/Model/model.gguf bytes=" + std::to_string(content_.size() / 2) + "-");
}

TEST_F(HubDownloadTest, ACheckOfTheWholeFileRefusesItBeforeItTakesItsName) {
    // With no size anywhere, a body cut short looks complete: only the file itself can tell.
    HubDownload::Options options;
    std::optional<std::uint64_t> checkedSize;
    options.check = [&](const std::filesystem::path& file) {
        checkedSize = std::filesystem::file_size(file);
        if (*checkedSize != content_.size()) throw DownloadError("Not the whole model.");
    };
    EXPECT_THROW(HubDownload::download(url("halfplain"), destination(), largestModel, {}, {}, options), DownloadError);
    EXPECT_EQ(checkedSize, content_.size() / 2);
    EXPECT_FALSE(std::filesystem::exists(destination()));
    EXPECT_FALSE(std::filesystem::exists(part()));

    HubDownload::download(url("plain"), destination(), largestModel, {}, {}, options);
    EXPECT_EQ(readAll(destination()), content_);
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
        HubDownload::download(url(mode), destination(), largestModel, {}, {});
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
