#include "Services/HubDownload.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace quibo::HubDownload {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<std::uint64_t> parseSize(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return value;
}

// The hub's entity tag of a large file is its SHA-256, quoted and perhaps marked weak; any
// other form (a git object id for small files) says nothing we can check.
std::optional<std::string> sha256FromETag(std::string tag) {
    tag = trimmed(tag);
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    tag = lowercased(tag);
    if (tag.size() != 64 || !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isxdigit(c); })) return std::nullopt;
    return tag;
}

struct Transfer {
    std::filesystem::path part;
    std::uint64_t offset = 0;  // bytes already in the part file when the request went out
    std::uint64_t maximumSize = 0;  // when no answer gives the file's size
    const std::function<void(double)>* progress = nullptr;
    const lumeno::CancellationToken* cancellation = nullptr;

    long status = 0;  // of the latest response
    int responses = 0;
    Expected expected;
    std::optional<std::string> hubETag;  // the SHA-256 in the first answer's ETag
    std::optional<std::uint64_t> contentLength;
    std::optional<std::uint64_t> rangeStart;  // from Content-Range: bytes start-end/total
    std::optional<std::uint64_t> rangeTotal;  // none for "*"
    std::FILE* file = nullptr;
    std::uint64_t written = 0;  // by this transfer
    bool writeFailed = false;
    enum class Oversized { no, pastTheHubsSize, pastTheLargestModel };
    Oversized oversized = Oversized::no;  // more bytes came than the file has
    bool rangeMismatch = false;  // a partial reply that does not continue the part file
    double reported = -1;

    ~Transfer() {
        if (file) std::fclose(file);
    }

    void header(std::string_view line) {
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after a redirect): its own headers start here.
            const auto space = line.find(' ');
            status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            ++responses;
            contentLength.reset();
            rangeStart.reset();
            rangeTotal.reset();
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string name = lowercased(std::string(line.substr(0, colon)));
        const std::string value = trimmed(line.substr(colon + 1));
        // The hub sends these on its first answer, the redirect to the file's storage.
        if (name == "x-linked-size" && !expected.size) expected.size = parseSize(value);
        else if (name == "x-linked-etag" && !expected.sha256) expected.sha256 = sha256FromETag(value);
        // Only the hub's own answer: a redirect leads to storage, whose tags are its own.
        else if (name == "etag" && responses == 1) hubETag = sha256FromETag(value);
        else if (name == "content-length") contentLength = parseSize(value);
        else if (name == "content-range" && lowercased(value).rfind("bytes ", 0) == 0) {
            const auto dash = value.find('-');
            const auto slash = value.rfind('/');
            if (dash != std::string::npos) rangeStart = parseSize(trimmed(value.substr(6, dash - 6)));
            if (slash != std::string::npos) rangeTotal = parseSize(value.substr(slash + 1));
        }
    }

    // The size the whole file must have, as far as the answers tell.
    std::optional<std::uint64_t> expectedTotal() const {
        if (expected.size) return expected.size;
        if (status == 206) return rangeTotal;
        return contentLength;
    }

    std::optional<std::string> expectedSHA256() const { return expected.sha256 ? expected.sha256 : hubETag; }

    bool write(const char* data, std::size_t size) {
        if (!file) {
            // A partial reply continues the part file only when it starts where the part file
            // ends, and only when the whole file's size is known, so that the joined file can be
            // checked. One that starts at zero is the whole file again, as is a full reply.
            bool resumed = false;
            if (status == 206) {
                resumed = offset > 0 && rangeStart == offset && expectedTotal();
                const bool fromStart = rangeStart ? *rangeStart == 0 : offset == 0;
                if (!resumed && !fromStart) {
                    rangeMismatch = true;
                    return false;
                }
            }
            if (!resumed) offset = 0;
            file = std::fopen(part.c_str(), resumed ? "ab" : "wb");
            if (!file) {
                writeFailed = true;
                return false;
            }
        }
        // Stopped as soon as the file would pass its size, or with no size given, the most it can
        // be: a body without end must not fill the disk.
        if (const auto total = expectedTotal(); offset + written + size > total.value_or(maximumSize)) {
            oversized = total ? Oversized::pastTheHubsSize : Oversized::pastTheLargestModel;
            return false;
        }
        if (std::fwrite(data, 1, size, file) != size) {
            writeFailed = true;
            return false;
        }
        written += size;
        return true;
    }

    bool onProgress(curl_off_t total, curl_off_t now) {
        if (cancellation->isCancelled()) return false;
        if (total <= 0 || !*progress) return true;
        const double fraction = static_cast<double>(offset + now) / static_cast<double>(offset + total);
        if (fraction - reported >= 0.001 || (fraction >= 1.0 && reported < 1.0)) {
            reported = fraction;
            (*progress)(std::clamp(fraction, 0.0, 1.0));
        }
        return true;
    }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* transfer) {
    static_cast<Transfer*>(transfer)->header(std::string_view(data, size * count));
    return size * count;
}

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* transfer) {
    return static_cast<Transfer*>(transfer)->write(data, size * count) ? size * count : 0;
}

int onProgress(void* transfer, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(transfer)->onProgress(total, now) ? 0 : 1;
}

std::uint64_t sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

const std::string incomplete = "The model download stopped before the file was complete. Try again to resume it.";
const std::string tooLarge = "The downloaded model file is larger than the model hub said. Download it again.";
const std::string largerThanTheModel =
    "The model hub sent more than this model can be, without saying how large the file is. Download it again.";

enum class Outcome { complete, restart };

Outcome runTransfer(Transfer& transfer, const std::string& url, const StallLimit& stall) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw DownloadError("The model download could not start.");
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never let a redirect take a TLS download onto plain HTTP.
    const std::string redirects = redirectProtocols(url);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirects.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, stall.minimumBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.window.count()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Quibo/0.1");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    const std::string range = std::to_string(transfer.offset) + "-";
    if (transfer.offset > 0) curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());

    const CURLcode code = curl_easy_perform(handle);
    if (transfer.file) {
        const bool flushed = std::fflush(transfer.file) == 0;
        std::fclose(transfer.file);
        transfer.file = nullptr;
        if (!flushed) transfer.writeFailed = true;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancellation->isCancelled()) throw DownloadCancelled();
    if (transfer.oversized != Transfer::Oversized::no) {
        std::error_code error;
        std::filesystem::remove(transfer.part, error);
        throw DownloadError(transfer.oversized == Transfer::Oversized::pastTheHubsSize ? tooLarge : largerThanTheModel);
    }
    if (transfer.rangeMismatch) {
        if (transfer.offset > 0) return Outcome::restart;
        throw DownloadError("The model hub sent a part of the file that was not asked for.");
    }
    if (transfer.writeFailed) throw DownloadError("The model file could not be written to disk. Check the free disk space.");
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        // The part file is already whole, or longer than the file: start it again.
        if (transfer.status == 416 && transfer.offset > 0) return Outcome::restart;
        throw DownloadError("The model hub answered with status " + std::to_string(transfer.status) + ".");
    }
    if (code == CURLE_PARTIAL_FILE) throw DownloadError(incomplete);
    if (code == CURLE_OPERATION_TIMEDOUT && transfer.status != 0) {
        throw DownloadError("The model download stalled: almost nothing arrived for " +
                            std::to_string(stall.window.count()) + " seconds. Try again to resume it.");
    }
    if (code != CURLE_OK) {
        const std::string reason = errorText[0] ? errorText : curl_easy_strerror(code);
        throw DownloadError("The model download failed: " + reason);
    }
    return Outcome::complete;
}

}  // namespace

std::string redirectProtocols(std::string_view url) {
    return lowercased(std::string(url.substr(0, 6))) == "https:" ? "https" : "http,https";
}

std::string fileURL(const std::string& repository, const std::string& fileName) {
    const char* endpoint = std::getenv("HF_ENDPOINT");
    std::string base = endpoint && *endpoint ? endpoint : "https://huggingface.co";
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + repository + "/resolve/main/" + fileName;
}

std::string fileSHA256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DownloadError("The downloaded model file could not be read.");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

void download(const std::string& url, const std::filesystem::path& destination, std::uint64_t maximumSize,
              const std::function<void(double)>& progress, const lumeno::CancellationToken& cancellation,
              const Options& options) {
    std::filesystem::path part = destination;
    part += ".part";
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) throw DownloadError("The model folder could not be created: " + error.message());

    Transfer transfer;
    for (int attempt = 0;; ++attempt) {
        transfer = Transfer{};
        transfer.part = part;
        transfer.offset = sizeOf(part);
        transfer.maximumSize = maximumSize;
        transfer.progress = &progress;
        transfer.cancellation = &cancellation;
        if (cancellation.isCancelled()) throw DownloadCancelled();
        Outcome outcome;
        try {
            outcome = runTransfer(transfer, url, options.stall);
        } catch (const DownloadError&) {
            // A part file already longer than the file is of no use for resuming.
            if (const auto total = transfer.expectedTotal(); total && sizeOf(part) > *total) std::filesystem::remove(part, error);
            throw;
        }
        if (outcome == Outcome::complete) break;
        std::filesystem::remove(part, error);
        if (attempt > 0) throw DownloadError("The model hub refused to resume the download.");
    }

    const std::uint64_t size = sizeOf(part);
    const std::optional<std::uint64_t> expectedSize = transfer.expectedTotal();
    if (expectedSize && size < *expectedSize) throw DownloadError(incomplete);
    if (expectedSize && size > *expectedSize) {
        std::filesystem::remove(part, error);
        throw DownloadError(tooLarge);
    }
    if (const auto sha256 = transfer.expectedSHA256(); sha256 && fileSHA256(part) != *sha256) {
        std::filesystem::remove(part, error);
        throw DownloadError("The downloaded model file is damaged: its checksum does not match the model hub's. "
                            "Download it again.");
    }
    if (options.check) {
        try {
            options.check(part);
        } catch (const DownloadError&) {
            std::filesystem::remove(part, error);
            throw;
        }
    }
    if (cancellation.isCancelled()) throw DownloadCancelled();
    std::filesystem::rename(part, destination, error);
    if (error) throw DownloadError("The downloaded model file could not be moved into place: " + error.message());
    if (progress) progress(1.0);
}

}  // namespace quibo::HubDownload
