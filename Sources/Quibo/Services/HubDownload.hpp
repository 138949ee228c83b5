#pragma once

// Files from the model hub, fetched with libcurl: TLS verified, resumable from a ".part"
// file beside the destination, checked against the size and SHA-256 that the hub reports,
// and renamed into place only when complete, so an unfinished or damaged file never sits
// under its real name. A server that sends more than the file, trickles, or answers a resume
// with bytes from elsewhere in the file cannot leave a wrong or oversized file behind; one that
// gives no size at all is stopped at the most the file can be, and the caller's own check of
// the whole file stands in for the length the server did not give.

#include "PromptEngineering/CancellationToken.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quibo {

// A failed download; `what()` is the sentence the user sees.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DownloadCancelled : public std::runtime_error {
public:
    DownloadCancelled() : std::runtime_error("The download was cancelled.") {}
};

namespace HubDownload {

// `${HF_ENDPOINT:-https://huggingface.co}/<repository>/resolve/main/<file>`, the environment
// read at each call so that tests can serve the hub from 127.0.0.1.
std::string fileURL(const std::string& repository, const std::string& fileName);

// The hub's own word on a file: `X-Linked-Size`, and the SHA-256 in `X-Linked-Etag` or, when
// that is absent, in the `ETag` of its first answer (a large file's entity tag is its SHA-256;
// a small file's is a git object id, and a storage server's says nothing we can check).
struct Expected {
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
};

// When a transfer counts as stalled: fewer than `minimumBytesPerSecond` on average over
// `window`. A real model download never stays that slow for a minute; a server that sends a
// few bytes a second would otherwise hold the download open for ever.
struct StallLimit {
    long minimumBytesPerSecond = 4096;
    std::chrono::seconds window{60};
};

struct Options {
    StallLimit stall;
    // Looks at the whole file (the ".part" path) before it takes its real name, and throws
    // `DownloadError` to refuse it; a refused file is deleted.
    std::function<void(const std::filesystem::path&)> check;
};

// Downloads `url` to `destination`. Bytes go to `destination` + ".part", which a later call
// resumes; `progress` receives the fraction done (0 to 1, on this thread). When the server gives
// no size, the file may not pass `maximumSize`, the most the catalogue allows for it. Throws
// `DownloadCancelled` when `cancellation` is cancelled, `DownloadError` for every failure; a
// file whose size or checksum is wrong, or that passes `maximumSize`, is deleted; an
// interrupted one (the connection closed before the promised length, or before the last chunk)
// is kept for resuming.
void download(const std::string& url, const std::filesystem::path& destination, std::uint64_t maximumSize,
              const std::function<void(double)>& progress, const lumeno::CancellationToken& cancellation,
              const Options& options = {});

// The protocols a redirect from `url` may lead to: a download that starts over TLS never
// continues over plain HTTP, however its scheme is written.
std::string redirectProtocols(std::string_view url);

// SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, read in chunks.
std::string fileSHA256(const std::filesystem::path& file);

}  // namespace HubDownload

}  // namespace quibo
