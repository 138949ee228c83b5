// Quibo carries its own Node.js: the set-up installs the analysis helper's dependencies with it,
// and the built program runs the helper on it, whatever Node.js the PATH holds. Shown for the
// two PATHs a stock Debian 12 gives: its own Node.js 18 first on the PATH (a real Node.js 18,
// fetched and checked as the bundled runtime is), and no Node.js at all.

#include "Workspace/HelperClient.hpp"
#include "Workspace/WorkspaceAnalyzer.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace lumeno;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kHelperDir = QUIBO_SOURCE_DIR "/Sources/LumenoHelper";

struct PathCase {
    const char* name;
    bool node18First;
};

// Runs `argv` with this process's environment, its output and errors into `log`; the exit status.
int run(std::vector<std::string> argv, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class BundledRuntimeTest : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        // The system's programs without Node.js: every program of the usual folders, linked into
        // one folder, except Node.js and its tools.
        const fs::path programs = scratch / "system-bin";
        fs::create_directories(programs);
        for (const char* folder : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename();
                if (name == "node" || name == "nodejs" || name == "npm" || name == "npx" || name == "corepack") continue;
                fs::create_symlink(entry.path(), programs / name, error);  // the first folder's wins, as on a PATH
            }
        }
        const std::string path = (GetParam().node18First ? fs::path(QUIBO_NODE18).parent_path().string() + ":" : "") +
                                 programs.string();
        if (const char* old = std::getenv("PATH")) oldPath = old;
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("LUMENO_SUPPORT_DIR", (scratch / "support").c_str(), 1);
        // What the PATH holds is what this test claims it holds.
        const int found = run({"/bin/sh", "-c", "node --version"}, scratch / "node.log");
        if (GetParam().node18First)
            ASSERT_EQ(contentsOf(scratch / "node.log"), "v18.20.4\n");
        else
            ASSERT_NE(found, 0) << contentsOf(scratch / "node.log");
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("LUMENO_SUPPORT_DIR");
    }

    TemporaryFolder scratch;
    std::string oldPath;
};

}  // namespace

// The build step the set-up runs, on a copy of the helper's manifest and lock file.
TEST_P(BundledRuntimeTest, TheSetUpInstallsTheHelpersDependenciesWithTheBundledRuntime) {
    const fs::path helper = scratch / "LumenoHelper";
    fs::create_directories(helper);
    fs::copy_file(kHelperDir / "package.json", helper / "package.json");
    fs::copy_file(kHelperDir / "package-lock.json", helper / "package-lock.json");

    const int status = run({QUIBO_CMAKE_COMMAND, "-DNODE=" QUIBO_BINARY_DIR "/share/quibo/Node/bin/node",
                            "-DNPM=" QUIBO_NPM_PACKAGE_DIR, "-DHELPER=" + helper.string(), "-P",
                            QUIBO_SOURCE_DIR "/cmake/InstallHelperDependencies.cmake"},
                           scratch / "install.log");
    EXPECT_EQ(status, 0) << contentsOf(scratch / "install.log");
    EXPECT_TRUE(fs::exists(helper / "node_modules/web-tree-sitter/package.json"));
    EXPECT_TRUE(fs::exists(helper / "node_modules/.package-lock.json"));
}

// The program's own search, from the built tree: a workspace analysis runs on the runtime that
// ships with Quibo.
TEST_P(BundledRuntimeTest, AWorkspaceAnalysisRunsOnTheBundledRuntime) {
    EXPECT_EQ(HelperClient::locateNode(std::nullopt), QUIBO_BINARY_DIR "/share/quibo/Node/bin/node");
    HelperClient helper(std::nullopt, std::nullopt, 60s);
    Workspace workspace;
    workspace.id = UUID::random();
    workspace.name = "Shop";
    workspace.path = (kHelperDir / "test/fixtures/express-prisma").string();
    const AnalysisOutcome outcome = WorkspaceAnalyzer(helper, 120s).analyze(workspace);

    ASSERT_TRUE(helper.hello());
    EXPECT_EQ(helper.hello()->node, QUIBO_BUNDLED_NODE_VERSION);
    EXPECT_NE(outcome.graph.node("src/routes"), nullptr);
    helper.stop();
}

INSTANTIATE_TEST_SUITE_P(Paths, BundledRuntimeTest,
                         ::testing::Values(PathCase{"Node18FirstOnThePath", true}, PathCase{"NoNodeOnThePath", false}),
                         [](const auto& info) { return std::string(info.param.name); });
