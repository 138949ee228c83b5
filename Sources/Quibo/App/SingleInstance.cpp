#include "App/SingleInstance.hpp"

#include "Workspace/AppPaths.hpp"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

namespace quibo {

namespace {

namespace fs = std::filesystem;

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int release() { return std::exchange(fd, -1); }
};

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A display name as a file name: ":0.0" and ":0" are one session (the screen number does not
// matter), and nothing of it can leave the folder.
std::string sessionName(const char* display, const char* waylandDisplay) {
    std::string name, prefix;
    if (display && *display) {
        name = display;
        prefix = "x11-";
        const auto colon = name.rfind(':');
        const auto dot = name.rfind('.');
        if (colon != std::string::npos && dot != std::string::npos && dot > colon) name.erase(dot);
    } else if (waylandDisplay && *waylandDisplay) {
        name = fs::path(waylandDisplay).filename().string();
        prefix = "wayland-";
    } else {
        return "default";
    }
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != '-' && c != '_') c = '_';
    return prefix + name;
}

// The folder must be this user's alone: made 0700 when missing, refused when it is a link,
// another user's, or open to others.
std::optional<std::string> makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return systemError("cannot make " + folder.string());
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return systemError("cannot read " + folder.string());
    if (!S_ISDIR(status.st_mode)) return folder.string() + " is not a folder";
    if (status.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
    if (status.st_mode & 077) return folder.string() + " is open to other users";
    return std::nullopt;
}

bool fillAddress(sockaddr_un& address, const fs::path& socket) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

using Clock = std::chrono::steady_clock;

// How often a start that has to wait (for the lock, or for room in a full listen queue) looks
// again: nothing wakes it for either.
constexpr auto retryInterval = std::chrono::milliseconds(20);

std::chrono::milliseconds left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

SingleInstance::Claim noAnswer() { return {SingleInstance::Outcome::noAnswer, nullptr, "it did not answer"}; }

// Sends the request and waits for the answer until the deadline.
SingleInstance::Claim handOver(int fd, Clock::time_point deadline) {
    const std::string_view request = SingleInstance::openRequest;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {SingleInstance::Outcome::noAnswer, nullptr, systemError("it cannot be reached")};
    const std::string_view expected = SingleInstance::openAnswer;
    std::string answer;
    while (answer.size() < expected.size()) {
        pollfd readable{fd, POLLIN, 0};
        const auto wait = left(deadline);
        if (wait.count() <= 0 || ::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) break;
        char buffer[16];
        const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
        if (read < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (read <= 0) break;
        answer.append(buffer, static_cast<size_t>(read));
    }
    if (answer == expected) return {SingleInstance::Outcome::handedOver, nullptr, {}};
    return noAnswer();
}

// Takes the lock, waiting no longer than the deadline for another start that holds it. 0 when
// taken, else the errno of the failure (ETIMEDOUT when the deadline passed first).
int lockBefore(int fd, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        if (Clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::min<Clock::duration>(retryInterval, deadline - Clock::now()));
    }
}

// Connects without ever blocking past the deadline. A running Quibo that is stopped, or too
// busy to take its connections, leaves them in its listen queue; once the queue is full, a
// blocking connect() would wait until it takes one, for ever if it never does. 0 when
// connected, else the errno of the refusal (ETIMEDOUT when the deadline passed first).
int connectBefore(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EINPROGRESS) {
            pollfd writable{fd, POLLOUT, 0};
            const auto wait = left(deadline);
            if (wait.count() <= 0 || ::poll(&writable, 1, static_cast<int>(wait.count())) <= 0) return ETIMEDOUT;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
            return error;
        }
        // The listen queue is full.
        if (errno != EAGAIN) return errno;
        if (Clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::min<Clock::duration>(retryInterval, deadline - Clock::now()));
    }
}

}  // namespace

fs::path SingleInstance::socketPath(const char* runtimeDirectory, const char* display, const char* waylandDisplay) {
    return socketPaths(runtimeDirectory, display, waylandDisplay).front();
}

std::vector<fs::path> SingleInstance::socketPaths(const char* runtimeDirectory, const char* display,
                                                  const char* waylandDisplay) {
    const std::string name = sessionName(display, waylandDisplay) + ".socket";
    const fs::path own = fs::path("/tmp") / ("quibo-" + std::to_string(::geteuid())) / name;
    if (const auto runtime = lumeno::AppPaths::baseDirectory(runtimeDirectory)) return {*runtime / "quibo" / name, own};
    return {own};
}

std::vector<fs::path> SingleInstance::socketPaths() {
    return socketPaths(std::getenv("XDG_RUNTIME_DIR"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

SingleInstance::Claim SingleInstance::claim(const std::vector<fs::path>& sockets, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Claim claimed;
    std::string problems;
    for (const auto& socket : sockets) {
        claimed = claim(socket, left(deadline));
        if (claimed.outcome != Outcome::unavailable) return claimed;
        problems += (problems.empty() ? "" : "; ") + claimed.problem;
    }
    claimed.problem = problems;
    return claimed;
}

SingleInstance::Claim SingleInstance::claim(const fs::path& socket, std::chrono::milliseconds timeout) {
    // Everything a later start waits for (the lock, room in the queue, the answer) shares one
    // deadline, so it ends in time whatever the running Quibo does.
    const auto deadline = Clock::now() + timeout;
    if (auto problem = makePrivateFolder(socket.parent_path())) return {Outcome::unavailable, nullptr, *problem};
    sockaddr_un address;
    if (!fillAddress(address, socket)) return {Outcome::unavailable, nullptr, socket.string() + " is too long a path"};

    // Looking for a running Quibo and taking its place, when there is none, is one step for
    // every start of this session.
    fs::path lockPath = socket;
    lockPath.replace_extension(".lock");
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd < 0) return {Outcome::unavailable, nullptr, systemError("cannot open " + lockPath.string())};
    if (const int failure = lockBefore(lock.fd, deadline)) {
        // Held all along by a start that is itself still waiting for the running Quibo.
        if (failure == ETIMEDOUT) return noAnswer();
        errno = failure;
        return {Outcome::unavailable, nullptr, systemError("cannot lock " + lockPath.string())};
    }

    Descriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (peer.fd < 0) return {Outcome::unavailable, nullptr, systemError("cannot make a socket")};
    const int refusal = connectBefore(peer.fd, address, deadline);
    if (refusal == 0) {
        ::flock(lock.fd, LOCK_UN);
        if (!peerIsThisUser(peer.fd)) return {Outcome::unavailable, nullptr, socket.string() + " is another user's"};
        return handOver(peer.fd, deadline);
    }
    if (refusal == ETIMEDOUT) return noAnswer();
    errno = refusal;
    // Nobody listens: no socket, or one left behind by a Quibo that ended without removing it.
    if (errno != ECONNREFUSED && errno != ENOENT)
        return {Outcome::unavailable, nullptr, systemError("cannot connect to " + socket.string())};
    if (::unlink(socket.c_str()) != 0 && errno != ENOENT)
        return {Outcome::unavailable, nullptr, systemError("cannot remove " + socket.string())};

    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.fd < 0) return {Outcome::unavailable, nullptr, systemError("cannot make a socket")};
    const mode_t mask = ::umask(0177);
    const int bound = ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(mask);
    struct stat status {};
    if (bound != 0 || ::listen(listener.fd, 8) != 0 || ::lstat(socket.c_str(), &status) != 0)
        return {Outcome::unavailable, nullptr, systemError("cannot listen on " + socket.string())};
    // The lock ends with the descriptor: a later start now finds this one listening.
    return {Outcome::first,
            std::unique_ptr<SingleInstance>(new SingleInstance(socket, listener.release(), status.st_ino)),
            {}};
}

SingleInstance::SingleInstance(fs::path socket, int listener, std::uintmax_t inode)
    : socket_(std::move(socket)), listener_(listener), inode_(inode) {}

SingleInstance::~SingleInstance() {
    acceptPause_.reset();
    notifier_.reset();
    if (listener_ >= 0) ::close(listener_);
    struct stat status {};
    if (::lstat(socket_.c_str(), &status) == 0 && status.st_ino == inode_) ::unlink(socket_.c_str());
}

void SingleInstance::serve(std::function<void()> open) {
    open_ = std::move(open);
    if (notifier_) return;
    notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { acceptPending(); });
    acceptPause_ = std::make_unique<QTimer>();
    acceptPause_->setSingleShot(true);
    QObject::connect(acceptPause_.get(), &QTimer::timeout, notifier_.get(), [this] { acceptPending(); });
    // Starts that connected before the program was ready wait in the queue.
    acceptPending();
}

// One connection of a later start: one short line, read as it arrives. A peer that sends
// anything but the request, or takes too long, is dropped unanswered.
class SingleInstance::Request : public QObject {
public:
    Request(int fd, SingleInstance* owner)
        : QObject(owner->notifier_.get()), owner_(owner), fd_(fd), reader_(fd, QSocketNotifier::Read) {
        connect(&reader_, &QSocketNotifier::activated, this, &Request::read);
        patience_.setSingleShot(true);
        connect(&patience_, &QTimer::timeout, this, &Request::finish);
        patience_.start(answerTimeoutMs);
    }
    ~Request() override {
        reader_.setEnabled(false);
        ::close(fd_);
    }

private:
    void read() {
        const std::string_view request = openRequest;
        char buffer[16];
        const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count > 0) received_.append(buffer, static_cast<size_t>(count));
        if (count > 0 && received_.size() < request.size() && request.starts_with(received_)) return;
        const bool asked = received_ == request;
        if (asked) {
            const std::string_view answer = openAnswer;
            [[maybe_unused]] auto sent = ::send(fd_, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        SingleInstance* owner = owner_;
        finish();
        if (asked && owner->open_) owner->open_();
    }
    void finish() {
        if (finished_) return;
        finished_ = true;
        reader_.setEnabled(false);
        patience_.stop();
        deleteLater();
        owner_->requestEnded();
    }

    SingleInstance* owner_;
    int fd_;
    QSocketNotifier reader_;
    QTimer patience_;
    std::string received_;
    bool finished_ = false;
};

void SingleInstance::acceptPending() {
    for (;;) {
        // The rest wait in the queue (and later starts in their time-out) until one ends.
        if (openRequests_ >= maximumOpenRequests) {
            notifier_->setEnabled(false);
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Out of descriptors or memory: the connection stays in the queue and the listener
            // stays readable, so accepting again at once would only spin. Wait, longer each time.
            notifier_->setEnabled(false);
            acceptPause_->start(nextPauseMs_);
            nextPauseMs_ = std::min(nextPauseMs_ * 2, longestAcceptPauseMs);
            return;
        }
        nextPauseMs_ = acceptPauseMs;
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        ++openRequests_;
        new Request(fd, this);
    }
    notifier_->setEnabled(true);
}

void SingleInstance::requestEnded() {
    --openRequests_;
    // The notifier is off only while the requests are at their cap or accepting waits.
    if (notifier_ && !notifier_->isEnabled() && !acceptPause_->isActive()) notifier_->setEnabled(true);
}

}  // namespace quibo
