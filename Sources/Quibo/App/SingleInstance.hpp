#pragma once

// One Quibo per user session. The first start owns a local socket in a folder only its user can
// enter ($XDG_RUNTIME_DIR/quibo, mode 0700; the socket 0600), named after the session's display;
// a later start connects to it, asks the running Quibo to open its panel and ends. The socket
// carries that one request and nothing else: no text of the caller reaches the program, and a
// peer of another user is turned away by its credentials, whatever the file modes.
//
// A lock file serialises the look-and-bind step, so two starts at the same moment end with one
// owner and one hand-over; a socket left behind by a Quibo that crashed refuses connections and
// is replaced. A later start gives up within its time-out whatever the running one does (it may
// be stopped, or its queue of connections full); the running one keeps a bounded number of
// connections open and waits a moment before it accepts again when it runs short of descriptors,
// so a flood of connections neither exhausts it nor keeps it busy.
//
// When the runtime folder cannot hold the socket (a path too long for one, a folder open to
// others or another user's, a lock that cannot be opened), the start goes on to this user's own
// folder in /tmp, as it does without a runtime folder; every start of the session goes the same
// way, so they still find each other. Only when no place works does a start run unguarded here;
// the lock beside the database still keeps a second Quibo off the same data.
//
// How the program uses it, before anything else starts:
//     auto claim = SingleInstance::claim(SingleInstance::socketPaths());
//     if (claim.outcome == SingleInstance::Outcome::handedOver) return 0;
//     …  // once the event loop runs, before the launch that may wait for the user:
//     claim.instance->serve([&] { delegate.openPanel(); });

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace quibo {

class SingleInstance {
public:
    enum class Outcome {
        // This start is the session's Quibo and owns the socket.
        first,
        // Another Quibo of this user runs on the session and was asked to open its panel.
        handedOver,
        // Another Quibo holds the socket but did not answer in time.
        noAnswer,
        // No private place for the socket (or none is ours): this start runs on unguarded.
        unavailable,
    };

    struct Claim {
        Outcome outcome = Outcome::unavailable;
        // Set for `first`.
        std::unique_ptr<SingleInstance> instance;
        // What went wrong, for `noAnswer` and `unavailable`.
        std::string problem;
    };

    // The request a later start sends, and the running one's answer.
    static constexpr const char* openRequest = "open\n";
    static constexpr const char* openAnswer = "ok\n";
    // How long a later start waits, for the answer and everything before it.
    static constexpr int answerTimeoutMs = 10000;
    // The connections of later starts read at once; more wait in the queue until one ends.
    static constexpr int maximumOpenRequests = 16;
    // How long the running Quibo waits before it accepts again after running short of
    // descriptors or memory: the first pause, doubled each time up to the longest.
    static constexpr int acceptPauseMs = 50;
    static constexpr int longestAcceptPauseMs = 1000;

    // The session's socket: the display names it, in `runtimeDirectory`/quibo (or
    // /tmp/quibo-<uid> without one; a relative runtime directory counts as none, as the
    // base-directory rules say).
    static std::filesystem::path socketPath(const char* runtimeDirectory, const char* display,
                                            const char* waylandDisplay);
    // The places a start tries, in order: that socket, then the one in /tmp/quibo-<uid>.
    static std::vector<std::filesystem::path> socketPaths(const char* runtimeDirectory, const char* display,
                                                          const char* waylandDisplay);
    // The same for this process's environment.
    static std::vector<std::filesystem::path> socketPaths();

    // Becomes the session's Quibo, or hands over to the one that runs. Blocks for the answer,
    // `timeout` at most in all.
    static Claim claim(const std::filesystem::path& socket,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(answerTimeoutMs));
    // The same at the first of `sockets` that is available, within one `timeout`; `unavailable`
    // only when none is, with every place's problem.
    static Claim claim(const std::vector<std::filesystem::path>& sockets,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(answerTimeoutMs));

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // From now on every request of a later start calls `open` on the event loop of the calling
    // thread. Requests that came before are answered then.
    void serve(std::function<void()> open);

    const std::filesystem::path& socket() const { return socket_; }

private:
    class Request;

    SingleInstance(std::filesystem::path socket, int listener, std::uintmax_t inode);
    void acceptPending();
    // A connection was answered or dropped: its place is free for the next.
    void requestEnded();

    std::filesystem::path socket_;
    int listener_ = -1;
    // The socket file this instance made, so that it never removes another's.
    std::uintmax_t inode_ = 0;
    std::function<void()> open_;
    // The requests being read are its children.
    std::unique_ptr<QSocketNotifier> notifier_;
    int openRequests_ = 0;
    // Runs while accepting waits after a shortage of descriptors or memory.
    std::unique_ptr<QTimer> acceptPause_;
    int nextPauseMs_ = acceptPauseMs;
};

}  // namespace quibo
