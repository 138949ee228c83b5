#include "Workspace/LineBuffer.hpp"

#include "Workspace/HelperProtocol.hpp"

namespace lumeno {

std::vector<std::string> LineBuffer::append(std::string_view chunk) {
    std::lock_guard guard(lock_);
    // The buffer never holds a line feed between calls, so only the new bytes are searched:
    // a long line arriving in many chunks is scanned once, not once per chunk.
    std::size_t searchFrom = buffer_.size();
    buffer_.append(chunk);
    auto tooLong = [&] {
        buffer_.clear();
        return HelperError::malformedResponse("a reply line is longer than " + std::to_string(maximumLineLength_) +
                                              " bytes");
    };
    std::vector<std::string> lines;
    std::size_t lineStart = 0;
    for (std::size_t feed; (feed = buffer_.find('\n', searchFrom)) != std::string::npos;) {
        if (feed - lineStart > maximumLineLength_) throw tooLong();
        if (feed > lineStart) lines.emplace_back(buffer_, lineStart, feed - lineStart);
        lineStart = searchFrom = feed + 1;
    }
    buffer_.erase(0, lineStart);
    if (buffer_.size() > maximumLineLength_) throw tooLong();
    return lines;
}

}  // namespace lumeno
