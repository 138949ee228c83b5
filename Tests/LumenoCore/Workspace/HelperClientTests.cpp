#include "Workspace/HelperClient.hpp"

#include "ScopedEnvironment.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly; passing this one lets the started program see the
// variables set by the test.
extern char** environ;

using namespace lumeno;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An absolute path in the source tree, so it stays valid whatever folder the tests are started
// from.
const std::string fakeHelper = QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/fake-helper.mjs";

// What the fake helper answers to any method but "hello": what it received and how it runs.
struct Echo {
    std::string id;
    Json params;
    // NODE_ENV as the helper sees it, which may differ from what the test process has set.
    std::optional<std::string> env;
    std::optional<std::string> home;
    std::optional<std::string> runtimeDirectory;
    std::string cwd;
    std::vector<std::string> argv;
    // What the helper's error output leads to, as a path.
    std::string stderrTarget;
    // What the helper's open descriptors lead to, as paths, so a test can look for a file that
    // should not have been passed on.
    std::vector<std::string> descriptors;

    // Fields read with a require function must be in the reply. The optional ones stay empty if
    // the helper reports no value, which is how a variable missing from its environment is
    // recognised.
    static Echo fromJson(const Json& j) {
        Echo e;
        e.id = json::requireString(j, "id");
        e.params = json::require(j, "params");
        e.env = json::optionalString(j, "env");
        e.home = json::optionalString(j, "home");
        e.runtimeDirectory = json::optionalString(j, "runtimeDirectory");
        e.cwd = json::requireString(j, "cwd");
        e.argv = json::requireStrings(j, "argv");
        e.stderrTarget = json::requireString(j, "stderr");
        e.descriptors = json::requireStrings(j, "descriptors");
        return e;
    }
};

// The parameters of an echo request. The helper sends them back, so a caller can tell its own
// reply from another's.
struct Tag {
    std::string tag;
    Json toJson() const { return {{"tag", tag}}; }
};


void writeFile(const fs::path& path, const std::string& content, fs::perms permissions) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the permissions change or anyone tries to run the file.
    std::ofstream(path) << content;
    // Replaces the permissions as a whole, so the result does not depend on the umask of the test
    // run.
    fs::permissions(path, permissions);
}

// Hands back the error so that tests can compare it. An exception of another type passes through
// and fails the test by itself.
HelperError failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const HelperError& error) {
        return error;
    }
    ADD_FAILURE() << "no HelperError";
    // Only there to return something: the failure is already recorded, so a test that expects this
    // very error cannot pass by accident.
    return HelperError::nodeNotFound();
}

// Runs `check` while other users may write to each of `paths` in turn.
void whileWritableByOthers(std::initializer_list<fs::path> paths, const std::function<void()>& check) {
    for (const auto& path : paths) {
        SCOPED_TRACE(path.string());
        fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
        check();
        // Taken back before the next path gets its turn, so each check sees exactly one of the
        // paths opened to others.
        fs::permissions(path, fs::perms::others_write, fs::perm_options::remove);
    }
}

// Polls every 10 ms, testing the condition before the deadline, so one that already holds costs no
// wait. The steady clock keeps the limit right if the system time is changed meanwhile.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class HelperClientTest : public ::testing::Test {
protected:
    // Both variables belong to the whole test process and would otherwise change the helpers of
    // later tests.
    void TearDown() override {
        ::unsetenv("FAKE_HELPER_MODE");
        ::unsetenv("FAKE_HELPER_NODE");
    }

    // Sets the mode but starts nothing: the process comes with the first request and reads the
    // environment of that moment. A test must therefore not set up a second mode before the first
    // client has made its request. A helper started again after an idle stop also takes the mode
    // that is set by then.
    std::unique_ptr<HelperClient> client(const char* mode, HelperClientOptions options = {},
                                         HelperClient::Duration idle = 60s) {
        ::setenv("FAKE_HELPER_MODE", mode, 1);
        return std::make_unique<HelperClient>(HelperClient::locateNode(std::nullopt), fakeHelper, idle, options);
    }

    // Blocks until the reply, the time-out or a failure, so a test that needs two requests at once
    // calls it from other threads.
    static Echo echo(HelperClient& helper, HelperClient::Duration timeout = 10s, std::string tag = "") {
        return helper.request<Echo>("echo", Tag{std::move(tag)}, timeout);
    }

};

}  // namespace

TEST_F(HelperClientTest, StartsNodeWithOnlyTheScriptInItsFolderAndAProductionEnvironment) {
    ::setenv("NODE_ENV", "development", 1);
    // A descriptor this program leaves open across exec must still not reach the helper.
    int leaked = ::open("/dev/zero", O_RDONLY);
    auto helper = client("normal");
    // This is what starts the helper, so the descriptor and NODE_ENV must stay as they are until
    // it returns.
    Echo reply = echo(*helper);
    ::close(leaked);
    ::unsetenv("NODE_ENV");

    EXPECT_EQ(reply.env, "production");
    EXPECT_EQ(reply.cwd, fs::path(fakeHelper).parent_path().string());
    // The script is the only argument the helper sees; no option or setting is passed along on the
    // command line.
    EXPECT_EQ(reply.argv, std::vector<std::string>{fakeHelper});
    EXPECT_EQ(reply.stderrTarget, "/dev/null");
    EXPECT_EQ(std::count(reply.descriptors.begin(), reply.descriptors.end(), "/dev/zero"), 0);
    ASSERT_TRUE(helper->hello().has_value());
    EXPECT_EQ(helper->hello()->protocol_, 2);
    EXPECT_TRUE(helper->isRunning());
}

// The helper runs in its own folder: a relative HOME or runtime folder passed on would name a
// folder there, not the one this program uses.
TEST_F(HelperClientTest, TheHelperGetsNoRelativeHomeOrRuntimeFolder) {
    // The home folder from the user database, which does not depend on HOME. It replaces the
    // relative value, whereas a relative runtime folder is left out altogether.
    const std::string own = ::getpwuid(::getuid())->pw_dir;
    quibo::testing::ScopedEnvironment environment({{"HOME", "relhome"}, {"XDG_RUNTIME_DIR", "relrun"}});
    auto helper = client("normal");
    Echo reply = echo(*helper);
    EXPECT_EQ(reply.home, own);
    EXPECT_EQ(reply.runtimeDirectory, std::nullopt);
}

TEST_F(HelperClientTest, HandshakeIsR1AndNumberingContinuesAfterAnIdleStop) {
    // The short idle time lets the helper stop by itself between two requests.
    auto helper = client("normal", {}, 200ms);
    EXPECT_EQ(echo(*helper).id, "r2");
    EXPECT_EQ(echo(*helper).id, "r3");
    ASSERT_TRUE(eventually([&] { return !helper->isRunning(); }));
    // The handshake's answer belongs to one process, so it is gone once that process has stopped.
    EXPECT_FALSE(helper->hello().has_value());
    EXPECT_EQ(echo(*helper).id, "r5");  // r4 was the new helper's handshake
}

TEST_F(HelperClientTest, HandshakeRefusesARuntimeOlderThan20) {
    struct Case { const char* node; bool refused; };
    // The major version is compared as a number: as text, "8" would come after "20" and v8.1.0
    // would pass. Where no number can be read, as in "vNext" or "v", the runtime is accepted.
    const Case cases[] = {{"v19.9.0", true}, {"v20.0.0", false}, {"v8.1.0", true}, {"vNext", false}, {"v", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        ::setenv("FAKE_HELPER_NODE", c.node, 1);
        auto helper = client("normal");
        if (c.refused) {
            HelperError error = failure([&] { echo(*helper); });
            EXPECT_EQ(error, HelperError::nodeTooOld(c.node));
            EXPECT_EQ(std::string(error.what()),
                      std::string("Node.js ") + c.node + " is too old; Lumeno's helper needs 20 or newer.");
            // A refused runtime is not left running, and its handshake answer is not kept.
            EXPECT_FALSE(helper->isRunning());
            EXPECT_FALSE(helper->hello().has_value());
        } else {
            EXPECT_EQ(echo(*helper).id, "r2");
            EXPECT_EQ(helper->hello()->node, c.node);
        }
    }
}

TEST_F(HelperClientTest, ATimeOutFailsThatRequestFailsTheOthersAndStopsTheHelper) {
    auto helper = client("silent");
    // Waits far longer than the test takes, so it can only end because the other request's
    // time-out stops the helper they share.
    auto other = std::async(std::launch::async, [&] { return failure([&] { echo(*helper, 30s); }); });
    ASSERT_TRUE(eventually([&] { return helper->hello().has_value(); }));
    std::this_thread::sleep_for(100ms);  // the other request is written right after the handshake

    HelperError error = failure([&] { echo(*helper, 300ms); });
    EXPECT_EQ(error, HelperError::timedOut("echo"));
    EXPECT_STREQ(error.what(), "The analysis helper did not answer echo in time.");
    // Status 0 stands for a stop made by the client itself, here and after stop() and close(). The
    // request that ran out of time gets its own error instead.
    EXPECT_EQ(other.get(), HelperError::exited(0));
    EXPECT_FALSE(helper->isRunning());
}

TEST_F(HelperClientTest, AnUnansweredHandshakeTimesOut) {
    HelperClientOptions options;
    options.handshakeTimeout = 300ms;
    auto helper = client("mute", options);
    // The echo itself has 10 s, so the failure after 300 ms comes from the handshake, and the
    // error names "hello" rather than the method the caller asked for.
    EXPECT_EQ(failure([&] { echo(*helper); }), HelperError::timedOut("hello"));
    EXPECT_FALSE(helper->isRunning());
}

TEST_F(HelperClientTest, AHelperThatEndsFailsItsPendingRequestsWithItsStatus) {
    struct Case { const char* mode; std::int32_t status; };
    // The two statuses differ, so a fixed value in the error could not pass. The runtime is a
    // suitable Node.js here, hence the plain status; another program gets a more telling error,
    // tested further down.
    for (const Case& c : {Case{"crash", 1}, Case{"exit-at-start", 3}}) {
        SCOPED_TRACE(c.mode);
        auto helper = client(c.mode);
        HelperError error = failure([&] { echo(*helper); });
        EXPECT_EQ(error, HelperError::exited(c.status));
        EXPECT_EQ(std::string(error.what()),
                  "The analysis helper stopped unexpectedly (status " + std::to_string(c.status) + ").");
        EXPECT_FALSE(helper->isRunning());
    }
}

TEST_F(HelperClientTest, AReplyWrittenJustBeforeTheHelperExitsStillAnswersItsRequest) {
    // Whether the reply or the end of the process is noticed first is a matter of timing, so one
    // round could pass by luck.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto helper = client("exit-after-reply");
        EXPECT_EQ(echo(*helper).id, "r2");
    }
}

TEST_F(HelperClientTest, UnparsableUnknownAndRepeatedRepliesAreDropped) {
    // The helper answers the handshake twice and each request only with lines that belong to no
    // pending request; the request still times out.
    auto helper = client("unknown-id");
    // The lines that do arrive must neither complete the request nor count as a failure of the
    // helper, so only the time limit ends it.
    EXPECT_EQ(failure([&] { echo(*helper, 500ms); }), HelperError::timedOut("echo"));
}

TEST_F(HelperClientTest, RepliesInAnyOrderReachTheirOwnCallers) {
    auto helper = client("out-of-order");
    auto first = std::async(std::launch::async, [&] { return echo(*helper, 10s, "first"); });
    auto second = std::async(std::launch::async, [&] { return echo(*helper, 10s, "second"); });
    Echo a = first.get(), b = second.get();
    // Which thread gets which id is not fixed, so the tags, not the ids, show that each caller got
    // its own reply.
    EXPECT_EQ(a.params["tag"], "first");
    EXPECT_EQ(b.params["tag"], "second");
    EXPECT_NE(a.id, b.id);
}

TEST_F(HelperClientTest, AWriteToAHelperThatClosedItsInputFailsWithoutEndingTheProgram) {
    auto helper = client("close-input");
    // Reaching the next line at all means SIGPIPE did not end the test process.
    EXPECT_EQ(failure([&] { echo(*helper); }), HelperError::exited(-1));
}

TEST_F(HelperClientTest, AnOverlongReplyLineFailsAsMalformedAndStopsTheHelper) {
    HelperClientOptions options;
    // About a million bytes, small enough for the flood to pass it quickly. Without a limit, a
    // line that never ends would be collected in memory without end.
    options.maximumLineLength = 1 << 20;
    auto helper = client("flood", options);
    EXPECT_EQ(failure([&] { echo(*helper); }).kind(), HelperError::Kind::malformedResponse);
    EXPECT_FALSE(helper->isRunning());
}

TEST_F(HelperClientTest, StopReapsAHelperThatIgnoresTheTerminationSignal) {
    HelperClientOptions options;
    // How long the client waits after the termination signal before it ends the process by force.
    // This helper ignores the signal, so the full 200 ms go by.
    options.terminationGrace = 200ms;
    auto helper = client("ignore-term", options);
    helper->stop();  // nothing running: reports nothing
    auto pending = std::async(std::launch::async, [&] { return failure([&] { echo(*helper, 30s); }); });
    ASSERT_TRUE(eventually([&] { return helper->hello().has_value(); }));
    pid_t pid = std::stoi(helper->hello()->helperVersion);

    helper->stop();
    EXPECT_EQ(pending.get(), HelperError::exited(0));
    EXPECT_FALSE(helper->isRunning());
    // A zombie would still answer kill(pid, 0); a reaped process does not.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

// At quit: an analysis that was about to start the helper when the quit stopped it must not
// start a new one, which would run for as long as the analysis and keep the quit waiting.
TEST_F(HelperClientTest, CloseWaitsForTheHelperAndNoHelperStartsAfterIt) {
    HelperClientOptions options;
    options.terminationGrace = 200ms;
    auto helper = client("ignore-term", options);
    auto pending = std::async(std::launch::async, [&] { return failure([&] { echo(*helper, 30s); }); });
    ASSERT_TRUE(eventually([&] { return helper->hello().has_value(); }));
    pid_t pid = std::stoi(helper->hello()->helperVersion);

    // Unlike stop(), after which the test still polls for the process to vanish, close() must have
    // reaped the helper by the time it returns. The next line therefore looks just once.
    helper->close();
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "close() returned before the helper was reaped";
    EXPECT_EQ(pending.get(), HelperError::exited(0));
    // After a stop, a request would start a new helper. After close() it fails at once, with the
    // same error as a request cut off by a stop.
    EXPECT_EQ(failure([&] { echo(*helper); }), HelperError::exited(0));
    EXPECT_FALSE(helper->isRunning());
    EXPECT_FALSE(helper->hello().has_value());
}

namespace {

// The processes that the threads of process `pid` started.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    // Linux lists children under the thread that started them, and the client may start its helper
    // from any thread, so every thread's list is read. An error while opening or advancing ends
    // the loop with what was found so far.
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream list(it->path() / "children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

// The processor time process `pid` has used, in seconds.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses and may itself hold blanks or
    // parentheses. Reading starts after the last ")" and the blank behind it, so the first word
    // read is field 3.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int k = 3; fields >> field && k <= 15; ++k)
        if (k >= 14) ticks += std::stod(field);  // utime and stime
    // The kernel counts in clock ticks; at 100 ticks a second, for example, 150 ticks are 1.5
    // seconds.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

TEST_F(HelperClientTest, AHelperEndsWithTheProgramThatStartedItHoweverThatProgramEnds) {
    // A folder whose analysis takes a minute or so: 48 names for one file of a second or more of
    // parsing.
    TemporaryFolder project;
    std::string source;
    for (int i = 0; i < 12000; ++i)
        source += "export function f" + std::to_string(i) + "(a: number) { return a * " + std::to_string(i) + "; }\n";
    writeFile(project.path() / "f0.ts", source, fs::perms::owner_read | fs::perms::owner_write);
    // Hard links give 48 separate paths to parse while the text is stored only once.
    for (int i = 1; i < 48; ++i) fs::create_hard_link(project.path() / "f0.ts", project.path() / ("f" + std::to_string(i) + ".ts"));
    const std::string realHelper = QUIBO_SOURCE_DIR "/Sources/LumenoHelper/dist/src/main.js";
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> folder;
    };
    // The stand-in ignores the termination signal and the end of its input and does not watch its
    // parent: only what the client arranged when it started it can end it. The real helper is
    // killed in the middle of an analysis.
    const Case cases[] = {{"stubborn helper", fakeHelper, std::nullopt},
                          {"analysing helper", realHelper, project.path().string()}};
    ::setenv("FAKE_HELPER_MODE", "stubborn", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int out[2];
        // Both ends close by themselves in the started program. Only the copy made onto its
        // standard output survives, because a duplicated descriptor does not inherit the
        // close-on-exec flag.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = QUIBO_BINARY_DIR "/bin/HelperParent", script = c.script, folder = c.folder.value_or("");
        std::vector<char*> argv{program.data(), script.data()};
        if (c.folder) argv.push_back(folder.data());
        argv.push_back(nullptr);
        pid_t parent = -1;
        ASSERT_EQ(::posix_spawn(&parent, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        // Reads up to the line break or the end of the pipe. The test has closed its own writing
        // end, so a program that ends without a word ends this loop too instead of blocking it.
        for (char ch; ::read(out[0], &ch, 1) == 1 && ch != '\n';) line += ch;
        ::close(out[0]);
        // Taken while the program is alive: once it is dead, its children belong to another
        // process and can no longer be found through it.
        const std::vector<pid_t> helpers = childrenOf(parent);
        ASSERT_EQ(line, "ready") << "the program did not start its helper";
        ASSERT_EQ(helpers.size(), 1u);
        // The helper is a grandchild, so waitpid cannot be used on it. A pidfd can be polled
        // instead, and it keeps naming this very process even if its number is given out again.
        const int helper = static_cast<int>(::syscall(SYS_pidfd_open, helpers[0], 0));
        ASSERT_GE(helper, 0);
        // Well into the analysis: past starting up, parsing its first files.
        if (c.folder) {
            // Processor time shows real work, which elapsed time would not on a busy machine. The
            // generous limit of a minute is for slow ones.
            EXPECT_TRUE(eventually([&] { return processorSeconds(helpers[0]) >= 1.5; }, 60000ms));
        }

        ::kill(parent, SIGKILL);
        int status = 0;
        ::waitpid(parent, &status, 0);
        // A pidfd becomes readable when its process ends, so the poll returns at that moment or
        // gives up after 10 seconds.
        pollfd ended{helper, POLLIN, 0};
        const bool gone = ::poll(&ended, 1, 10000) == 1;
        // Ends a helper that did survive, so that a failing test leaves no process behind.
        if (!gone) ::syscall(SYS_pidfd_send_signal, helper, SIGKILL, nullptr, 0);
        ::close(helper);
        EXPECT_TRUE(gone) << "the helper outlived the program that started it";
    }
}

TEST_F(HelperClientTest, ARuntimeThatCannotBeLaunchedIsThePlatformsError) {
    TemporaryFolder folder;
    // The file may be executed but has neither a program's format nor a "#!" line, so the system
    // refuses to start it. That surfaces as a std::system_error, not as a HelperError.
    writeFile(folder.path() / "node", "not a program", fs::perms::owner_all);
    HelperClient helper((folder.path() / "node").string(), fakeHelper, 60s);
    EXPECT_THROW(helper.request<Echo>("echo", Tag{}, 5s), std::system_error);
    EXPECT_FALSE(helper.isRunning());
}

// A wrong Node.js path (another program) ends the helper at once without a word: the failure
// names the program and what it is, not only an exit status.
TEST_F(HelperClientTest, AHelperThatEndsUnderAnotherProgramThanNodeSaysWhatThatProgramIs) {
    TemporaryFolder folder;
    // Given the helper script, it prints nothing and exits with 0, which alone would tell the user
    // little. Only when asked for its version does it say what it is.
    writeFile(folder.path() / "python", "#!/bin/sh\n[ \"$1\" = --version ] && echo 'Python 3.11.2'\nexit 0\n",
              fs::perms::owner_all);
    // Exits with 1 even after giving its version, so the answer has to count whatever the exit
    // status is.
    writeFile(folder.path() / "old-node", "#!/bin/sh\n[ \"$1\" = --version ] && echo v18.19.0\nexit 1\n",
              fs::perms::owner_all);
    const std::string python = (folder.path() / "python").string();
    struct Case {
        std::string node;
        HelperError error;
    };
    const Case cases[] = {
        {python, HelperError::notNode(python, "Python 3.11.2")},
        {(folder.path() / "old-node").string(), HelperError::nodeTooOld("v18.19.0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        HelperClient helper(c.node, fakeHelper, 60s);
        EXPECT_EQ(failure([&] { echo(helper); }), c.error);
        EXPECT_FALSE(helper.isRunning());
    }
    HelperClient listing(std::string("/bin/ls"), fakeHelper, 60s);
    const HelperError error = failure([&] { echo(listing); });
    EXPECT_EQ(error.kind(), HelperError::Kind::notNode);
    // Finding the text at position 0 means the message begins with it. The comparison stops before
    // the version number, which differs between machines.
    EXPECT_EQ(std::string(error.what()).rfind("/bin/ls is not Node.js: asked for its version, it answered \"ls (GNU", 0), 0u);
}

TEST(HelperClientLocation, ANodeOverrideIsTheOnlyRuntimeTried) {
    TemporaryFolder folder;
    writeFile(folder.path() / "plain", "", fs::perms::owner_read | fs::perms::owner_write);
    // An empty file will do: locating a runtime looks at whether the path can be executed and does
    // not run it.
    writeFile(folder.path() / "runnable", "", fs::perms::owner_all);
    // None of the three can be run, and each throws although the machine has a usable runtime. The
    // empty string counts as a path here, while the client's constructor takes it as no
    // preference.
    for (std::string path : {(folder.path() / "plain").string(), (folder.path() / "missing").string(), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(HelperClient::locateNode(path), HelperError);
    }
    EXPECT_EQ(HelperClient::locateNode((folder.path() / "runnable").string()), (folder.path() / "runnable").string());
    // An empty preference means no override: the search finds the machine's runtime.
    HelperClient helper(std::string(), fakeHelper, 60s);
    EXPECT_EQ(helper.request<Echo>("echo", Tag{}, 10s).id, "r2");
}

// Checked from the folder the program was started from, a relative path found a runtime that
// the helper, started in its own folder, could never run.
TEST(HelperClientLocation, ARelativeNodePathIsTheRuntimeItNamesFromTheStartingFolder) {
    TemporaryFolder folder;
    fs::create_directories(folder / "bin");
    // A link to the real runtime, since the request below has to run it. The path expected from
    // locateNode is that of the link, not of its target.
    fs::create_symlink(HelperClient::locateNode(std::nullopt), folder / "bin" / "node");
    const auto started = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the last check.
    fs::current_path(folder.path());
    EXPECT_EQ(HelperClient::locateNode("bin/node"), (folder / "bin" / "node").string());
    HelperClient helper(std::string("bin/node"), fakeHelper, 60s);
    // Keeps the error text instead of letting the exception leave the test, so the old folder is
    // restored in either case and a failure still shows its reason.
    std::optional<std::string> failed;
    try {
        helper.request<Echo>("echo", Tag{}, 10s);
    } catch (const std::exception& error) {
        failed = error.what();
    }
    fs::current_path(started);
    EXPECT_EQ(failed, std::nullopt);
}

TEST(HelperClientLocation, TheNewestNvmInstallationIsChosenAfterEarlierPlaces) {
    TemporaryFolder home;
    const fs::path versions = home.path() / ".nvm/versions/node";
    for (const char* version : {"v18.19.0", "v20.11.1", "v22.2.0", "v9.0.0"})
        writeFile(versions / version / "bin/node", "", fs::perms::owner_all);
    // Would be the newest by name, but a version folder without a runtime in it must not win.
    fs::create_directories(versions / "v23.0.0/bin");  // no runtime inside

    HelperSearchPlaces places;
    places.home = home.path().string();
    // v22.2.0 wins over v9.0.0, so versions are compared by number and not as text.
    EXPECT_EQ(HelperClient::locateNode(std::nullopt, places), (versions / "v22.2.0/bin/node").string());

    writeFile(home.path() / "fixed/node", "", fs::perms::owner_all);
    // The first path does not exist and is passed over. The second is taken although the nvm
    // folder still holds its runtimes, so fixed paths come first.
    places.fixedNodePaths = {(home.path() / "absent/node").string(), (home.path() / "fixed/node").string()};
    EXPECT_EQ(HelperClient::locateNode(std::nullopt, places), (home.path() / "fixed/node").string());

    writeFile(home.path() / "resources/Node/bin/node", "", fs::perms::owner_all);
    // Each step adds a place that ranks above the earlier ones while those stay filled, which
    // proves the order: resources folder, fixed paths, nvm.
    places.resourcesFolder = (home.path() / "resources").string();
    EXPECT_EQ(HelperClient::locateNode(std::nullopt, places), (home.path() / "resources/Node/bin/node").string());

    HelperSearchPlaces empty;
    empty.home = (home.path() / "nobody").string();
    // With no place holding a runtime the search ends in an error; the runtime on the PATH is not
    // picked up behind the caller's back.
    EXPECT_EQ(failure([&] { HelperClient::locateNode(std::nullopt, empty); }), HelperError::nodeNotFound());
}

TEST(HelperClientLocation, TheScriptIsSoughtInTheHelperFolderResourcesThenBesideTheProgram) {
    TemporaryFolder root;
    const fs::path base = root.path();
    const fs::path program = base / "a/b/c/d/e/bin";  // the executable's folder and five ancestors: bin … a
    fs::create_directories(program);
    HelperSearchPlaces places;
    places.executableFolder = program.string();
    EXPECT_EQ(failure([&] { HelperClient::locateHelperScript(places); }), HelperError::helperNotFound());

    // Six folders in all: the seventh (the temporary folder itself) is never searched.
    writeFile(base / "LumenoHelper/dist/src/main.js", "", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(failure([&] { HelperClient::locateHelperScript(places); }), HelperError::helperNotFound());

    // Folder a is the sixth and last one searched, so this is the farthest place at which a script
    // is still found.
    const fs::path besideProgram = base / "a/LumenoHelper/dist/src/main.js";
    writeFile(besideProgram, "", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(HelperClient::locateHelperScript(places), besideProgram.string());

    // A folder other users can write to may hold a planted script: it is passed over.
    whileWritableByOthers({base / "a", base / "a/LumenoHelper/dist", besideProgram}, [&] {
        // Nothing else holds a script yet, so passing over this one leaves the search with
        // nothing. One writable folder on the way is enough, even if the script itself is closed
        // to others.
        EXPECT_EQ(failure([&] { HelperClient::locateHelperScript(places); }), HelperError::helperNotFound());
    });

    const fs::path shipped = base / "share/quibo/LumenoHelper/dist/src/main.js";
    writeFile(shipped, "", fs::perms::owner_read | fs::perms::owner_write);
    places.resourcesFolder = (base / "share/quibo").string();
    // The script beside the program is still there, so the resources folder is shown to come
    // first.
    EXPECT_EQ(HelperClient::locateHelperScript(places), shipped.string());

    places.helperDirectory = (base / "override").string();  // holds no script: the search goes on
    EXPECT_EQ(HelperClient::locateHelperScript(places), shipped.string());
    const fs::path named = base / "override/dist/src/main.js";
    writeFile(named, "", fs::perms::owner_read | fs::perms::owner_write);
    // The named folder comes before the resources folder as soon as it holds a script. The shipped
    // one stays in place as the fallback that the last check relies on.
    EXPECT_EQ(HelperClient::locateHelperScript(places), named.string());

    // The folder the environment names is held to the same rule as the searched ones.
    whileWritableByOthers({base / "override", base / "override/dist/src", named},
                          [&] { EXPECT_EQ(HelperClient::locateHelperScript(places), shipped.string()); });
}
