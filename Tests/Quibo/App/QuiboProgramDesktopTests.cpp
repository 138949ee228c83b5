// The quibo program itself, run as a user runs it, on the test's desktop.

#include "DesktopTesting.hpp"
#include "TemporaryFolder.hpp"
#include "WorkspaceStore.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quibo {
namespace {

const char* const quiboProgram = QUIBO_BINARY_DIR "/bin/quibo";
const char* const fakeHelperScript = QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/fake-helper.mjs";
// The helper client's grace period between the termination signal and SIGKILL.
constexpr int terminationGraceMs = 2000;

// The child of `parent` whose command line names `name`.
std::optional<pid_t> childNamed(pid_t parent, const std::string& name) {
    // Processes come and go while /proc is read (the rest of the suite runs beside this test):
    // a vanished entry is skipped, never thrown.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto& entry = *it;
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto afterName = line.rfind(')');
        if (afterName == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + afterName + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string arguments((std::istreambuf_iterator<char>(cmdline)), {});
        if (arguments.find(name) != std::string::npos) return std::stoi(pid);
    }
    return std::nullopt;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(QuiboProgram, QuittingEndsWithinTheGracePeriodAndLeavesNoHelper) {
    TemporaryFolder folder;
    // A workspace to analyse at launch, so that the helper is running when the user quits.
    std::filesystem::create_directories(folder / "project");
    lumeno::WorkspaceStore(folder / "support/lumeno.sqlite").addDirectory(folder / "project");
    // A helper that ignores the termination signal: only SIGKILL ends it.
    std::filesystem::create_directories(folder / "helper/dist/src");
    std::filesystem::create_symlink(fakeHelperScript, folder / "helper/dist/src/main.js");

    auto environment = testing::desktop->environment();
    environment.insert("LUMENO_SUPPORT_DIR", QString::fromStdString((folder / "support").string()));
    environment.insert("LUMENO_HELPER_DIR", QString::fromStdString((folder / "helper").string()));
    environment.insert("FAKE_HELPER_MODE", "ignore-term");
    environment.insert("FAKE_HELPER_READY", QString::fromStdString((folder / "helper-ready").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess quibo;
    quibo.setProcessEnvironment(environment);
    quibo.setProcessChannelMode(QProcess::ForwardedChannels);
    quibo.start(quiboProgram, {});
    ASSERT_TRUE(quibo.waitForStarted());

    std::optional<pid_t> helper;
    QElapsedTimer waited;
    waited.start();
    while (!(helper = childNamed(quibo.processId(), "main.js")) && waited.elapsed() < 60000) QThread::msleep(50);
    ASSERT_TRUE(helper) << "the helper did not start";
    while (!std::filesystem::exists(folder / "helper-ready") && waited.elapsed() < 60000) QThread::msleep(20);
    ASSERT_TRUE(std::filesystem::exists(folder / "helper-ready")) << "the helper does not ignore the signal yet";

    // The desktop session's way of quitting.
    QElapsedTimer quitting;
    quitting.start();
    ::kill(quibo.processId(), SIGTERM);
    ASSERT_TRUE(quibo.waitForFinished(terminationGraceMs + 5000)) << "quitting hangs";
    EXPECT_GE(quitting.elapsed(), terminationGraceMs - 100) << "quit did not wait for the helper";
    EXPECT_LT(quitting.elapsed(), terminationGraceMs + 2000);
    EXPECT_EQ(quibo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quibo.exitCode(), 0);
    EXPECT_FALSE(alive(*helper)) << "the helper outlived the program";
}

}  // namespace
}  // namespace quibo
