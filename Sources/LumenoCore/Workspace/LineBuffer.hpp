#pragma once

// Splits the helper's standard output into lines. One instance serves one helper process.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

class LineBuffer {
public:
    // A reply has no length limit in the protocol, so a runaway helper could otherwise grow
    // this buffer until the program runs out of memory.
    static constexpr std::size_t defaultMaximumLineLength = std::size_t(256) << 20;

    explicit LineBuffer(std::size_t maximumLineLength = defaultMaximumLineLength)
        : maximumLineLength_(maximumLineLength) {}

    // The lines this chunk completed, without their line feeds, in stream order; empty lines are
    // dropped and a trailing carriage return stays. Bytes after the last line feed wait for a
    // later chunk. Throws HelperError (malformedResponse) when a line grows past the maximum;
    // the buffer is then emptied.
    std::vector<std::string> append(std::string_view chunk);

private:
    std::mutex lock_;
    std::string buffer_;
    std::size_t maximumLineLength_;
};

}  // namespace lumeno
