/*
 * Runs a program with `--version` and judges from the first line it prints whether it is a new
 * enough Node.js. ask() starts the child, collects its output and reaps it, blocking the caller
 * meanwhile; majorVersion() parses the answer and verify() joins the two. Failures inside ask()
 * come back as an empty string, which majorVersion() rejects, so a program that cannot start ends
 * as notNode. The child's exit status plays no part.
 */
#include "Workspace/NodeRuntime.hpp"

#include "Text/Text.hpp"
#include "Workspace/AppPaths.hpp"
#include "Workspace/HelperProtocol.hpp"
#include "Workspace/SpawnAttributes.hpp"

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace lumeno::NodeRuntime {

namespace {

// Enough for any version line; a program that prints more is not asked to finish.
constexpr std::size_t answerLimit = 4096;
constexpr std::size_t shownCharacters = 120;

// The monotonic clock does not jump when the system time is set, so a deadline keeps its length.
double seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The first line with something on it, without control characters, shortened for a sentence.
std::string firstLineOf(const std::string& output) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line;
        // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 negative and
        // drop them as control characters.
        for (char c : output.substr(start, end - start))
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) line += c;
        line = text::trimWhitespaceAndNewlines(line);
        if (!line.empty()) {
            std::string shown = text::prefix(line, shownCharacters);
            return shown.size() < line.size() ? shown + "…" : shown;
        }
        // After a last line without a line feed this passes the size, which ends the loop.
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string ask(const std::string& path, std::chrono::duration<double> timeout) {
    // Close-on-exec keeps a process started meanwhile by another thread from inheriting the write
    // end and holding back the end of the output.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // The actions run in the order they were added: closing from 3 upwards before the two dup2
    // calls would take away the pipe they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const SpawnAttributes attributes;

    std::string executable = path, flag = "--version";
    char* argv[] = {executable.data(), flag.data(), nullptr};
    std::vector<std::string> environment = AppPaths::childEnvironment();
    std::vector<char*> envp;
    // These pointers lead into `environment`, which must stay unchanged until the spawn returns.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int launched = ::posix_spawn(&pid, path.c_str(), &actions, attributes.get(), argv, envp.data());
    // The parent's write end closes next: while it stayed open, read() would never report the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (launched != 0) {
        ::close(output[0]);
        return {};
    }

    const double deadline = seconds() + timeout.count();
    std::string printed;
    bool ended = false;
    // The limit is checked between reads, so up to 4095 + 512 = 4607 bytes can be gathered.
    while (printed.size() < answerLimit) {
        const double left = deadline - seconds();
        if (left <= 0) break;
        pollfd watched{output[0], POLLIN, 0};
        // Rounded up: with 0.4 ms left, the cast alone gives 0 and the loop would spin without
        // waiting.
        const int ready = ::poll(&watched, 1, int(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[512];
        const ssize_t count = ::read(output[0], chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ended = true;
            break;
        }
        printed.append(chunk, std::size_t(count));
    }
    ::close(output[0]);

    // A program may close its output and go on running: it has until the deadline to end. One
    // that was cut short (out of time, or printing on and on) is not waited for.
    int status = 0;
    bool reaped = false;
    while (ended) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // An error other than EINTR means there is no child left to wait for, so the pid counts as
        // reaped and is not signalled below.
        if (done == pid || (done < 0 && errno != EINTR)) {
            reaped = true;
            break;
        }
        if (seconds() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGKILL cannot be caught, so the blocking wait ends and leaves no zombie behind.
    if (!reaped) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // What a killed program had printed still counts as its answer.
    return firstLineOf(printed);
}

std::optional<int> majorVersion(const std::string& answer) {
    // "v" and three numbers joined by dots, perhaps with a pre-release tag ("v22.0.0-rc.1").
    std::size_t at = 1;
    // Reads digits from `at` and moves it past them. At most six are accepted, so std::stoi below
    // cannot overflow.
    const auto number = [&]() -> std::optional<std::string> {
        const std::size_t start = at;
        while (at < answer.size() && answer[at] >= '0' && answer[at] <= '9') ++at;
        if (at == start || at - start > 6) return std::nullopt;
        return answer.substr(start, at - start);
    };
    if (answer.empty() || answer[0] != 'v') return std::nullopt;
    const auto major = number();
    // Evaluated left to right, each part moving `at`: in "v20.11.1" it goes from 3 to 4, 6, 7 and
    // then 8, the end, and the result is 20.
    if (!major || at >= answer.size() || answer[at++] != '.' || !number() || at >= answer.size() ||
        answer[at++] != '.' || !number())
        return std::nullopt;
    if (at < answer.size()) {
        // A dash needs at least one character after it: "v22.0.0-" is refused.
        if (answer[at] != '-' || at + 1 == answer.size()) return std::nullopt;
        for (++at; at < answer.size(); ++at) {
            const char c = answer[at];
            const bool tag = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
            if (!tag) return std::nullopt;
        }
    }
    return std::stoi(*major);
}

std::string verify(const std::string& path, std::chrono::duration<double> timeout) {
    const std::string answer = ask(path, timeout);
    const auto major = majorVersion(answer);
    if (!major) throw HelperError::notNode(path, answer);
    // A pre-release counts by its major number, so "v20.0.0-rc.1" passes.
    if (*major <= 19) throw HelperError::nodeTooOld(answer);
    return answer;
}

}  // namespace lumeno::NodeRuntime
