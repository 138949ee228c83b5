/*
 * Checks how a program is recognised as a usable Node.js by running it and reading its answer. The
 * tests write small shell scripts that play the program, then either ask for the raw answer or
 * have it verified, which returns the version or throws a HelperError. Time limits are passed in,
 * so programs that never end can be tested quickly.
 */
#include "Workspace/NodeRuntime.hpp"

#include "Workspace/HelperProtocol.hpp"

#include "ScopedEnvironment.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

using namespace lumeno;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A program of the test's own: a shell script with `body`.
std::string script(const TemporaryFolder& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder.path() / name;
    // The stream is a temporary and closes at the end of this statement. The script is therefore
    // completely written, and no longer open for writing, when it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// Turns the thrown error into a value that can be compared. If nothing is thrown, the failure is
// recorded and a kind that no caller expects is returned.
HelperError failure(const std::string& path) {
    try {
        NodeRuntime::verify(path, 2s);
    } catch (const HelperError& error) {
        return error;
    }
    ADD_FAILURE() << path << " passed for Node.js";
    return HelperError::nodeNotFound();
}

}  // namespace

TEST(NodeRuntime, OnlyANodeVersionLineHasAMajorVersion) {
    struct Case {
        const char* answer;
        std::optional<int> major;
    };
    // Three numbers after the v are required and a suffix such as -rc.1 is allowed, but v20.11 and
    // trailing words are not. Version 9 still parses, since being too old is judged separately. A
    // major number of seven digits is refused.
    const Case cases[] = {
        {"v20.11.1", 20},    {"v22.0.0-rc.1", 22},      {"v9.0.0", 9},   {"v20.11", std::nullopt},
        {"20.11.1", std::nullopt}, {"v20.11.1 extra", std::nullopt}, {"vNext", std::nullopt},
        {"ls (GNU coreutils) 9.1", std::nullopt}, {"", std::nullopt}, {"v1234567.0.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(NodeRuntime::majorVersion(c.answer), c.major);
    }
}

TEST(NodeRuntime, AProgramIsAskedForItsVersionAndNamesItself) {
    TemporaryFolder folder;
    EXPECT_EQ(NodeRuntime::verify(script(folder, "node", "echo v20.11.1"), 2s), "v20.11.1");

    const std::string old = script(folder, "old", "echo v18.19.0");
    EXPECT_EQ(failure(old), HelperError::nodeTooOld("v18.19.0"));

    // The first line that says something, on either output, without control characters.
    const std::string python = script(folder, "python", "echo; printf 'Python\\0033.11\\n' >&2; echo second line");
    EXPECT_EQ(failure(python), HelperError::notNode(python, "Python3.11"));
    EXPECT_EQ(std::string(failure(python).what()),
              python + " is not Node.js: asked for its version, it answered \"Python3.11\". Set the path of Node.js "
                       "20 or newer in Settings › Workspace.");

    const std::string mute = script(folder, "mute", "exit 3");
    EXPECT_EQ(failure(mute), HelperError::notNode(mute, ""));
    EXPECT_NE(std::string(failure(mute).what()).find("it gave no answer"), std::string::npos);

    // Executable by its permissions but without an interpreter line, this file ends up like the
    // mute script: not Node.js, with an empty answer.
    const fs::path text = folder.path() / "text";
    std::ofstream(text) << "not a program";
    fs::permissions(text, fs::perms::owner_all);
    EXPECT_EQ(failure(text.string()), HelperError::notNode(text.string(), ""));

    EXPECT_EQ(failure("/bin/ls").kind(), HelperError::Kind::notNode);
    // Only the beginning is compared, because the version that follows depends on the system.
    EXPECT_EQ(failure("/bin/ls").message().rfind("ls (GNU coreutils)", 0), 0u);
}

TEST(NodeRuntime, TheProgramAskedGetsNoRelativeHomeOrRuntimeFolder) {
    TemporaryFolder folder;
    const std::string own = ::getpwuid(::getuid())->pw_dir;
    quibo::testing::ScopedEnvironment environment({{"HOME", "relhome"}, {"XDG_RUNTIME_DIR", "relrun"}});
    // The form ${NAME-none} prints none only for an unset variable, not for an empty one. So the
    // relative runtime folder must be removed, while the relative home is replaced by the one from
    // the user database.
    EXPECT_EQ(NodeRuntime::ask(script(folder, "node", "echo \"$HOME|${XDG_RUNTIME_DIR-none}\""), 2s), own + "|none");
}

TEST(NodeRuntime, AProgramThatDoesNotEndIsStoppedAtTheTimeLimit) {
    TemporaryFolder folder;
    // One program stays silent, one answers and closes its outputs but lives on, and one writes
    // without end. Neither end of output nor a first line may therefore be taken as the end of the
    // program.
    for (const std::string body : {"exec sleep 30", "echo v20.1.0; exec >&- 2>&-; exec sleep 30", "exec yes v20.1.0"}) {
        SCOPED_TRACE(body);
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = NodeRuntime::ask(script(folder, "slow", body), 300ms);
        // Five seconds leaves room for a slow machine yet is far below the 30 of the sleep, so
        // waiting for the program to end would fail.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // Stopping a program does not discard what it had already said.
        if (body == "exec sleep 30") EXPECT_EQ(answer, "");
        else EXPECT_EQ(answer, "v20.1.0");
    }
}
