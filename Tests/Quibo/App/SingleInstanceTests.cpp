#include "App/SingleInstance.hpp"

#include "EventLoopWaiting.hpp"
#include "StaleSocket.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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
    EXPECT_EQ(SingleInstance::socketPath(nullptr, ":0", nullptr),
              fs::path("/tmp") / ("quibo-" + std::to_string(::geteuid())) / "x11-:0.socket");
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
