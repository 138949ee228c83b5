#pragma once

// The analysis helper's client: finds Node.js and the helper script, starts the helper when a
// request needs it, checks it with a handshake, writes requests and routes each reply to its
// caller by identifier, fails a request whose time-out passes, and stops the helper once it has
// been idle for a while. Every failure reaches the caller as a HelperError.
//
// One I/O thread per client reads the helper's output, watches its exit and runs the timers,
// and one more starts the helper processes, which the system ends when that thread (and so the
// client or the whole program) ends; a single lock guards the client's state. Callers block in request() until their reply, a
// failure or the time-out; several requests may be in flight at once.

#include "Workspace/HelperProtocol.hpp"
#include "Workspace/LineBuffer.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// Where Node.js and the helper script are looked for. `current()` describes this program; tests
// describe a folder of their own.
struct HelperSearchPlaces {
    // `../share/quibo` beside the real executable, when that folder exists.
    std::optional<std::string> resourcesFolder;
    // Node.js candidates tried after the resources and before the nvm installations, in order.
    std::vector<std::string> fixedNodePaths;
    // The user's home folder, without a trailing "/": its nvm installations are searched last.
    std::string home;
    // LUMENO_HELPER_DIR, when set and not empty.
    std::optional<std::string> helperDirectory;
    // The folder of the real executable (from /proc/self/exe).
    std::optional<std::string> executableFolder;

    // The runtime that ships with the program, `Node/bin/node` in its resources folder: the first
    // place searched when no path is set.
    std::optional<std::string> bundledNode() const;

    static HelperSearchPlaces current();
};

struct HelperClientOptions {
    std::chrono::duration<double> handshakeTimeout{15.0};
    // Between the termination signal and SIGKILL for a helper that does not end.
    std::chrono::duration<double> terminationGrace{2.0};
    std::size_t maximumLineLength = LineBuffer::defaultMaximumLineLength;
};

class HelperClient {
public:
    using Hello = HelperProtocol::Hello;
    using Empty = HelperProtocol::Empty;
    using Duration = std::chrono::duration<double>;
    static constexpr std::int64_t protocolVersion = HelperProtocol::protocolVersion;

    // An empty `nodePath` counts as none. Starts no helper.
    HelperClient(std::optional<std::string> nodePath, std::optional<std::string> helperScript,
                 Duration idleTimeout, HelperClientOptions options = {});
    // close(), so nothing outlives the client.
    ~HelperClient();
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    bool isRunning() const;
    std::optional<Hello> hello() const;

    // Starts the helper if needed, sends the request and decodes its reply. `Params` provides
    // `Json toJson() const`, `Result` provides `static Result fromJson(const Json&)`.
    template <typename Result, typename Params>
    Result request(std::string_view method, const Params& params, Duration timeout) {
        ensureStarted();
        return HelperProtocol::decode<Result>(send(method, params.toJson(), timeout));
    }

    // Closes the helper's input, sends it the termination signal and fails every pending
    // request with `exited` of status 0. Returns without waiting for the process to end.
    void stop();
    // At quit: stop() for good. Waits until every helper process this client started has been
    // reaped (SIGKILL after the grace period); from then on a request fails at once with
    // `exited` of status 0 and starts nothing. Needs no new descriptor or thread.
    void close();

    // The runtime's absolute path (an override taken from the current folder when relative).
    // Throws nodeNotFound.
    static std::string locateNode(const std::optional<std::string>& override,
                                  const HelperSearchPlaces& places = HelperSearchPlaces::current());
    // Throws helperNotFound.
    static std::string locateHelperScript(const HelperSearchPlaces& places = HelperSearchPlaces::current());

    template <typename Result>
    static Result decode(std::string_view line) {
        return HelperProtocol::decode<Result>(line);
    }

private:
    void ensureStarted();
    std::string send(std::string_view method, const Json& params, Duration timeout);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumeno
