#pragma once

// Files from the model hub, fetched with libcurl: TLS verified, resumable from a ".part"
// file beside the destination, checked against the size and SHA-256 that the hub reports,
// and renamed into place only when complete, so an unfinished or damaged file never sits
// under its real name.

#include "PromptEngineering/CancellationToken.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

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

// The hub's own word on a file: `X-Linked-Size` and the SHA-256 in `X-Linked-Etag`, when its
// answer carried them.
struct Expected {
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
};

// Downloads `url` to `destination`. Bytes go to `destination` + ".part", which a later call
// resumes; `progress` receives the fraction done (0 to 1, on this thread). Throws
// `DownloadCancelled` when `cancellation` is cancelled, `DownloadError` for every failure;
// a file whose size or checksum is wrong is deleted, an interrupted one is kept for resuming.
void download(const std::string& url, const std::filesystem::path& destination,
              const std::function<void(double)>& progress, const lumeno::CancellationToken& cancellation);

// SHA-256 of a file's bytes as 64 lower-case hexadecimal digits, read in chunks.
std::string fileSHA256(const std::filesystem::path& file);

}  // namespace HubDownload

}  // namespace quibo
