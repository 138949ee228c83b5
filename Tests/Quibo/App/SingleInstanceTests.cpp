#include "App/SingleInstance.hpp"

#include "EventLoopWaiting.hpp"
#include "StaleSocket.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace quibo {
namespace {

namespace fs = std::filesystem;
using Outcome = SingleInstance::Outcome;

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// Connects to the socket, sends `request`, says it has nothing more to send and reads what
// comes back before the connection closes into `answer`. The number of bytes read, or -1 when it
// could not connect. Only system calls: a forked child may run it.
ssize_t ask(const char* socket, const char* request, char (&answer)[64]) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    [[maybe_unused]] auto sent = ::send(fd, request, std::strlen(request), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ssize_t total = 0;
    pollfd readable{fd, POLLIN, 0};
    while (total < ssize_t(sizeof answer) && ::poll(&readable, 1, 15000) > 0) {
        const ssize_t read = ::recv(fd, answer + total, sizeof answer - size_t(total), 0);
        if (read <= 0) break;
        total += read;
    }
    ::close(fd);
    return total;
}

std::optional<std::string> ask(const fs::path& socket, const std::string& request) {
    char answer[64];
    const ssize_t read = ask(socket.c_str(), request.c_str(), answer);
    if (read < 0) return std::nullopt;
    return std::string(answer, size_t(read));
}

// Connects `count` times without sending anything, waiting for room whenever the queue is
// full; the connections stay open. Only system calls: a forked child may run it.
void connectIdly(const char* socket, int count) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket, sizeof address.sun_path - 1);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::close(fd);
    }
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A process of its own, running `body` and then waiting to be killed; killed and waited for
// at the end unless it ended before.
class Child {
public:
    template <typename Body>
    explicit Child(Body body) : pid_(::fork()) {
        if (pid_ == 0) {
            body();
            for (;;) ::pause();
        }
    }
    ~Child() {
        if (status()) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // How it ended (waitpid's status), once it has.
    std::optional<int> status() {
        if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_ ? std::optional(status_) : std::nullopt;
    }

private:
    pid_t pid_;
    bool ended_ = false;
    int status_ = 0;
};

// The CPU time this thread has used, in milliseconds.
double threadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    fs::path socket() const { return SingleInstance::socketPath(runtime.path().c_str(), ":7", nullptr); }

    // Serves from this thread's event loop, counting the requests to open the panel.
    std::unique_ptr<SingleInstance> serve() {
        auto claim = SingleInstance::claim(socket());
        EXPECT_EQ(claim.outcome, Outcome::first) << claim.problem;
        if (claim.instance) claim.instance->serve([this] { ++opened; });
        return std::move(claim.instance);
    }

    // Another start, run beside the event loop that answers it.
    SingleInstance::Claim claimBeside() {
        auto other = std::async(std::launch::async, [this] { return SingleInstance::claim(socket()); });
        testing::waitUntil([&] { return other.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return other.get();
    }

    // Asks from another thread, while this one's event loop serves.
    std::optional<std::string> askBeside(const std::string& request) {
        auto answer = std::async(std::launch::async, [this, request] { return ask(socket(), request); });
        testing::waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    TemporaryFolder runtime;
    int opened = 0;
};

TEST(SingleInstanceSocket, OneSessionOneNameWhateverTheScreenAndNoWayOutOfTheFolder) {
    const fs::path runtime = "/run/user/1000";
    struct Case {
        const char* display;
        const char* wayland;
        const char* name;
    };
    const Case cases[] = {
        {":0", nullptr, "x11-:0.socket"},
        {":0.1", "wayland-0", "x11-:0.socket"},
        {"localhost:10.0", nullptr, "x11-localhost:10.socket"},
        {"../../etc/x", nullptr, "x11-.._.._etc_x.socket"},
        {nullptr, "/run/user/1000/wayland-1", "wayland-wayland-1.socket"},
        {"", nullptr, "default.socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SingleInstance::socketPath(runtime.c_str(), c.display, c.wayland), runtime / "quibo" / c.name);
    }
    // Without a runtime folder, or with a relative one (which the base-directory rules ignore,
    // as it names a folder below wherever Quibo was started), the user's own folder in /tmp.
    const fs::path own = fs::path("/tmp") / ("quibo-" + std::to_string(::geteuid())) / "x11-:0.socket";
    for (const char* runtimeDirectory : {(const char*)nullptr, "", "run/user/1000", "./run"}) {
        SCOPED_TRACE(runtimeDirectory ? runtimeDirectory : "(unset)");
        EXPECT_EQ(SingleInstance::socketPath(runtimeDirectory, ":0", nullptr), own);
        EXPECT_EQ(SingleInstance::socketPaths(runtimeDirectory, ":0", nullptr), std::vector{own});
    }
    // That folder is also where a start goes when the runtime folder cannot hold the socket.
    EXPECT_EQ(SingleInstance::socketPaths(runtime.c_str(), ":0", nullptr),
              (std::vector{runtime / "quibo" / "x11-:0.socket", own}));
}

// A runtime folder that cannot hold the socket sends every start of the session to the next
// place, where they find each other as ever, instead of each running on unguarded.
TEST(SingleInstanceFallback, WhenTheRuntimeFolderCannotHoldTheSocketTheNextPlaceServes) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& runtime)> prepare;  // the runtime folder to use
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a socket path longer than a socket address holds",
         [](const fs::path& runtime) {
             const fs::path deep = runtime / std::string(110, 'r');
             fs::create_directories(deep);
             return deep;
         }},
        {"a folder open to other users",
         [](const fs::path& runtime) {
             fs::create_directories(runtime / "quibo");
             fs::permissions(runtime / "quibo", fs::perms::owner_all | fs::perms::others_exec);
             return runtime;
         }},
        {"a lock that cannot be opened",
         [](const fs::path& runtime) {
             fs::create_directories(runtime / "quibo" / "x11-:7.lock");
             fs::permissions(runtime / "quibo", fs::perms::owner_all);
             return runtime;
         }},
        {"another user's folder",
         [](const fs::path& runtime) {
             fs::create_directories(runtime / "quibo");
             fs::permissions(runtime / "quibo", fs::perms::owner_all);
             EXPECT_EQ(::chown((runtime / "quibo").c_str(), 65534, 65534), 0);
             return runtime;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        TemporaryFolder runtime, own;
        const auto places = std::vector{SingleInstance::socketPath(c.prepare(runtime.path()).c_str(), ":7", nullptr),
                                        own / "quibo" / "x11-:7.socket"};
        EXPECT_EQ(SingleInstance::claim(places.front()).outcome, Outcome::unavailable);

        auto first = SingleInstance::claim(places);
        ASSERT_EQ(first.outcome, Outcome::first) << first.problem;
        EXPECT_EQ(first.instance->socket(), places.back());
        int opened = 0;
        first.instance->serve([&] { ++opened; });
        auto later = std::async(std::launch::async, [&] { return SingleInstance::claim(places); });
        testing::waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_EQ(later.get().outcome, Outcome::handedOver);
        EXPECT_EQ(opened, 1);
    }
    // With no place at all, the start says what went wrong at each.
    TemporaryFolder open;
    fs::permissions(open.path(), fs::perms::all);
    const auto nowhere = SingleInstance::claim(std::vector{open.path() / "a.socket", open.path() / "b.socket"});
    EXPECT_EQ(nowhere.outcome, Outcome::unavailable);
    EXPECT_EQ(nowhere.problem, open.path().string() + " is open to other users; " + open.path().string() +
                                   " is open to other users");
}

TEST_F(SingleInstanceTest, TheFirstStartOwnsAPrivateSocketAndALaterOneHandsOverOnce) {
    auto first = serve();
    EXPECT_EQ(modeOf(socket().parent_path()), 0700u);
    EXPECT_EQ(modeOf(socket()), 0600u);

    auto later = claimBeside();
    EXPECT_EQ(later.outcome, Outcome::handedOver) << later.problem;
    EXPECT_FALSE(later.instance);
    EXPECT_EQ(opened, 1);

    first.reset();
    EXPECT_FALSE(fs::exists(socket())) << "the socket goes with the Quibo that owned it";
}

TEST_F(SingleInstanceTest, StartsThatCameBeforeThePanelWasReadyAreAnsweredThen) {
    auto claim = SingleInstance::claim(socket());
    ASSERT_EQ(claim.outcome, Outcome::first);
    auto later = std::async(std::launch::async, [this] { return SingleInstance::claim(socket()); });
    testing::runEventsFor(300);
    claim.instance->serve([this] { ++opened; });
    testing::waitUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(later.get().outcome, Outcome::handedOver);
    EXPECT_EQ(opened, 1);
}

TEST_F(SingleInstanceTest, ASocketLeftBehindIsReplaced) {
    fs::create_directories(socket().parent_path());
    fs::permissions(socket().parent_path(), fs::perms::owner_all);
    ASSERT_TRUE(testing::leaveStaleSocket(socket()));

    auto first = serve();
    ASSERT_TRUE(first);
    EXPECT_EQ(claimBeside().outcome, Outcome::handedOver);
}

TEST_F(SingleInstanceTest, TwoStartsAtTheSameMomentEndWithOneOwner) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto one = std::async(std::launch::async, [this] { return SingleInstance::claim(socket()); });
        auto other = std::async(std::launch::async, [this] { return SingleInstance::claim(socket()); });
        // The owner answers from this thread as soon as it exists.
        std::vector<SingleInstance::Claim> done;
        testing::waitUntil([&] {
            for (auto* claim : {&one, &other})
                if (claim->valid() && claim->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                    auto result = claim->get();
                    if (result.instance) result.instance->serve([this] { ++opened; });
                    done.push_back(std::move(result));
                }
            return done.size() == 2;
        });
        ASSERT_EQ(done.size(), 2u);
        const int owners = (done[0].outcome == Outcome::first) + (done[1].outcome == Outcome::first);
        const int handOvers = (done[0].outcome == Outcome::handedOver) + (done[1].outcome == Outcome::handedOver);
        EXPECT_EQ(owners, 1);
        EXPECT_EQ(handOvers, 1);
    }
}

TEST_F(SingleInstanceTest, AnythingButTheOneRequestIsDroppedUnanswered) {
    auto first = serve();
    for (const std::string request : {"", "open", "OPEN\n", "open\nquit\n", "read /etc/passwd\n"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(askBeside(request), "");
    }
    EXPECT_EQ(askBeside(SingleInstance::openRequest), "ok\n");
    testing::runEventsFor(50);
    EXPECT_EQ(opened, 1);
}

// A Quibo that is stopped (kill -STOP), or too busy to take its connections, lets them pile up
// in its listen queue until it is full. Every later start, a dozen at once, still ends within
// its time-out with "did not answer", while the running one stays stopped.
TEST_F(SingleInstanceTest, LaterStartsEndInTimeWhileTheRunningOneIsStopped) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string path = socket().string();
    Child running([&] {
        const auto claim = SingleInstance::claim(path);
        const char outcome = char(claim.outcome);
        [[maybe_unused]] auto written = ::write(ready[1], &outcome, 1);
        for (;;) ::pause();  // owning the socket, never answering
    });
    char outcome = 0;
    ASSERT_EQ(::read(ready[0], &outcome, 1), 1);
    ASSERT_EQ(Outcome(outcome), Outcome::first);
    ASSERT_EQ(::kill(running.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid(), &status, WUNTRACED), running.pid());
    ASSERT_TRUE(WIFSTOPPED(status));

    // Each later start reports how it ended as its exit status.
    std::vector<std::unique_ptr<Child>> starts;
    for (int i = 0; i < 12; ++i)
        starts.push_back(std::make_unique<Child>([&] {
            const auto claim = SingleInstance::claim(path, std::chrono::milliseconds(1500));
            ::_exit(int(claim.outcome) + (claim.problem == "it did not answer" ? 10 : 0));
        }));
    std::vector<int> ended;
    testing::waitUntil([&] {
        for (auto& start : starts)
            if (start && start->status()) {
                ended.push_back(WIFEXITED(*start->status()) ? WEXITSTATUS(*start->status()) : -1);
                start.reset();
            }
        return ended.size() == starts.size();
    });
    EXPECT_EQ(ended, std::vector<int>(starts.size(), int(Outcome::noAnswer) + 10))
        << "a later start hung, or ended otherwise than with \"did not answer\"";
    EXPECT_FALSE(running.status()) << "the running one ended";
    ::close(ready[0]);
    ::close(ready[1]);
}

// Thousands of connections from this user's programs: the running Quibo reads a bounded number
// at a time, and when it runs out of descriptors it waits before it accepts again, rather than
// spinning on a listener that stays readable. Once the flood is gone, a later start is answered.
TEST_F(SingleInstanceTest, AFloodOfConnectionsNeitherExhaustsNorBusiesTheRunningOne) {
    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    auto first = serve();
    ASSERT_TRUE(first);
    const int inUse = openDescriptors();
    struct Case {
        const char* name;
        rlim_t openable;  // the descriptors this process may have open
    };
    const Case cases[] = {
        {"more connections than it reads at once", descriptors.rlim_cur},
        {"its descriptors run out", rlim_t(inUse + SingleInstance::maximumOpenRequests / 2)},
    };
    const std::string path = socket().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The flood keeps the limit it was started with.
            Child flood([&] { connectIdly(path.c_str(), 2000); });
            rlimit lowered = descriptors;
            lowered.rlim_cur = c.openable;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
            testing::runEventsFor(500);  // takes what it will
            const double before = threadMilliseconds();
            testing::runEventsFor(1000);
            const double busy = threadMilliseconds() - before;
            // Counted with the limit back (reading /proc takes a descriptor) before any event.
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0);
            const int open = openDescriptors();
            EXPECT_LT(busy, 100) << "the event loop spun on the flooded socket for " << busy << " ms of 1000";
            EXPECT_LE(open, inUse + SingleInstance::maximumOpenRequests + 2) << "connections held open";
        }
        // The flood's connections close with it; then a start is answered as ever.
        EXPECT_EQ(claimBeside().outcome, Outcome::handedOver);
    }
    EXPECT_EQ(opened, 2);
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsRefused) {
    fs::create_directories(socket().parent_path());
    fs::permissions(socket().parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    auto claim = SingleInstance::claim(socket());
    EXPECT_EQ(claim.outcome, Outcome::unavailable);
    EXPECT_NE(claim.problem.find("open to other users"), std::string::npos) << claim.problem;
    EXPECT_FALSE(fs::exists(socket()));
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsTurnedAwayWhateverTheFileModes) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
    auto first = serve();
    // Opened up by hand, as a careless chmod would.
    fs::permissions(runtime.path(), fs::perms::all);
    fs::permissions(socket().parent_path(), fs::perms::all);
    fs::permissions(socket(), fs::perms::all);

    const std::string path = socket().string();
    auto stranger = std::async(std::launch::async, [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            char answer[64];
            const ssize_t read = ask(path.c_str(), SingleInstance::openRequest, answer);
            ::_exit(read < 0 ? 3 : read == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
    testing::waitUntil([&] { return stranger.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_EQ(stranger.get(), 0) << "1: answered; 2: could not become the other user; 3: could not connect";
    testing::runEventsFor(50);
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace quibo
