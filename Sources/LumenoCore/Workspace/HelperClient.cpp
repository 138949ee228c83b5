#include "Workspace/HelperClient.hpp"

#include "Workspace/AppPaths.hpp"
#include "Workspace/NodeRuntime.hpp"

#include "Text/Text.hpp"
#include "Text/Util.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeno {

namespace fs = std::filesystem;

namespace {

// The helper's entry script: beneath its own folder, and beneath a folder that holds that one.
constexpr std::array<const char*, 3> scriptInHelperFolder = {"dist", "src", "main.js"};
constexpr std::array<const char*, 4> scriptBesideProgram = {"LumenoHelper", "dist", "src", "main.js"};

// --- Locating ---------------------------------------------------------------------------------

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isExecutableFile(const std::string& path) {
    return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// A folder or file that someone other than this user (or root) can change: a script found there
// could have been planted.
bool writableByOthers(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (info.st_mode & S_IWOTH) return true;
    if ((info.st_mode & S_IWGRP) && info.st_gid != ::getegid()) return true;
    return info.st_uid != 0 && info.st_uid != ::geteuid();
}

fs::path below(fs::path folder, std::span<const char* const> parts) {
    for (const char* part : parts) folder /= part;
    return folder;
}

// Whether `folder` and every folder and file from it down along `parts` are safe from other users.
bool safeBelow(fs::path folder, std::span<const char* const> parts) {
    if (writableByOthers(folder)) return false;
    for (const char* part : parts) {
        folder /= part;
        if (writableByOthers(folder)) return false;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Version folder names compared with runs of digits taken by their value ("v22.1.0" > "v9.0.0").
int compareNumerically(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            std::string_view x = a.substr(i, iEnd - i), y = b.substr(j, jEnd - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int order = x.compare(y)) return order < 0 ? -1 : 1;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    std::size_t restA = a.size() - i, restB = b.size() - j;
    return restA == restB ? 0 : (restA < restB ? -1 : 1);
}

std::vector<std::string> nvmNodes(const std::string& home) {
    std::string versions = home + "/.nvm/versions/node";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(versions, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int order = compareNumerically(a, b);
        return order != 0 ? order > 0 : a < b;
    });
    std::vector<std::string> candidates;
    for (const auto& name : names) candidates.push_back(versions + "/" + name + "/bin/node");
    return candidates;
}

// Empty without one: a relative HOME would make the candidates below it relative to wherever
// the program was started, where anyone might have put a "node".
std::string homeFolder() {
    std::string home = AppPaths::homeDirectory().value_or(fs::path()).string();
    while (!home.empty() && home.back() == '/') home.pop_back();
    return home;
}

// The major version of a runtime's "v20.11.1": the run of numerals after the first character.
// A run that is empty or not plain decimal gives none, and the handshake lets it pass.
std::optional<std::int64_t> majorVersion(std::string_view node) {
    std::vector<std::string> characters = text::graphemes(node);
    std::string run;
    for (std::size_t i = 1; i < characters.size(); ++i) {
        std::u32string codePoints = text::toUtf32(characters[i]);
        if (codePoints.empty() || !text::isNumber(codePoints.front())) break;
        run += characters[i];
    }
    return text::parseInt(run);
}

// --- The helper process -----------------------------------------------------------------------

// The write end of the helper's standard input. Writers take turns so that two request lines
// never interleave; closing waits for a write in progress instead of pulling the descriptor
// from under it (a number reused by another open would then receive the rest of the line).
class InputPipe {
public:
    explicit InputPipe(int fd) : fd_(fd) {}
    ~InputPipe() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool write(std::string_view bytes) {
        std::lock_guard turn(writeTurn_);
        int fd;
        {
            std::lock_guard guard(lock_);
            if (fd_ < 0) return false;
            writing_ = true;
            fd = fd_;
        }
        bool written = writeWithoutSigpipe(fd, bytes);
        std::lock_guard guard(lock_);
        writing_ = false;
        if (closeRequested_ && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return written;
    }

    void close() {
        std::lock_guard guard(lock_);
        closeRequested_ = true;
        if (!writing_ && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    // A helper that has closed its input makes the write fail with EPIPE and raise SIGPIPE,
    // whose default action would end the whole program. The signal is thread-directed, so
    // blocking it on this thread and taking it back afterwards keeps it away from everyone.
    static bool writeWithoutSigpipe(int fd, std::string_view bytes) {
        sigset_t pipeSignal, previous, pendingBefore;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
        sigpending(&pendingBefore);
        bool alreadyPending = sigismember(&pendingBefore, SIGPIPE);

        bool written = true;
        while (!bytes.empty()) {
            ssize_t count = ::write(fd, bytes.data(), bytes.size());
            if (count < 0) {
                if (errno == EINTR) continue;
                written = false;
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        if (!written && errno == EPIPE && !alreadyPending) {
            timespec immediately{};
            while (sigtimedwait(&pipeSignal, nullptr, &immediately) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return written;
    }

    std::mutex writeTurn_;
    std::mutex lock_;
    int fd_;
    bool writing_ = false;
    bool closeRequested_ = false;
};

struct Child {
    explicit Child(std::size_t maximumLineLength) : lines(maximumLineLength) {}

    pid_t pid = -1;
    // Touched only by the I/O thread.
    int pidfd = -1;
    int output = -1;
    LineBuffer lines;
    // Guarded by the client's lock.
    bool reaped = false;
    std::int32_t status = 0;
    bool outputEnded = false;
    bool retired = false;                 // stopped by the client; its exit is no longer reported
    std::optional<double> killAt;         // SIGKILL when it has not ended by then
    std::optional<double> stopWaitingAt;  // exit reported even if a descendant holds the output open
};

struct Spawned {
    std::shared_ptr<Child> child;
    std::shared_ptr<InputPipe> input;
};

[[noreturn]] void throwLaunchError(int code) {
    throw std::system_error(code, std::generic_category(), "Could not start the analysis helper");
}

std::vector<std::string> helperEnvironment() {
    std::vector<std::string> environment = AppPaths::childEnvironment();
    std::erase_if(environment, [](const std::string& entry) { return text::startsWith(entry, "NODE_ENV="); });
    environment.emplace_back("NODE_ENV=production");
    return environment;
}

// A descriptor moved above the standard three, so that putting the pipes in place in the child
// never overwrites one of them (when this program runs with a standard descriptor closed).
int aboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int code = errno;
    ::close(fd);
    errno = code;
    return moved;
}

// Everything the child needs, prepared before it exists: between vfork and exec it shares this
// program's memory and may make system calls only.
struct ChildPlan {
    const char* executable;
    char* const* argv;
    char* const* envp;
    const char* folder;
    int input, output, errors;
    int lastDescriptor;
    pid_t parent;
};

// Runs in the child. Signal handlers are reset before anything else, so that no handler of this
// program runs in the child on the memory it shares; the parent-death signal is set before the
// parent is checked, so that a parent that ended just before is still noticed.
[[noreturn]] void becomeHelper(const ChildPlan& plan, volatile int* failure) {
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(signal, &standard, nullptr);
    }
    int code = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) code = errno;
    else if (::getppid() != plan.parent) code = ESRCH;
    else if (::dup2(plan.input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0 ||
             ::dup2(plan.errors, STDERR_FILENO) < 0 || ::chdir(plan.folder) != 0)
        code = errno;
    if (code == 0) {
        if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0)
            for (int fd = STDERR_FILENO + 1; fd <= plan.lastDescriptor; ++fd) ::close(fd);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(plan.executable, plan.argv, plan.envp);
        code = errno;
    }
    *failure = code;
    ::_exit(127);
}

// Started without a shell, with exactly one argument, in the script's folder; no descriptor of
// this program but the three standard ones reaches the helper, and it starts with default
// signal handling whatever this thread has blocked. The kernel kills it when the thread that
// starts it ends, so a helper never outlives Quibo however Quibo ends: run on the launcher's
// thread, which lives as long as the client.
Spawned spawnHelper(const std::string& node, const std::string& script, std::size_t maximumLineLength) {
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    int errors = -1;
    auto closeAll = [&] {
        for (int fd : {input[0], input[1], output[0], output[1], errors})
            if (fd >= 0) ::close(fd);
    };
    bool opened = ::pipe2(input, O_CLOEXEC) == 0 && ::pipe2(output, O_CLOEXEC) == 0 &&
                  (errors = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) >= 0;
    for (int* fd : {&input[0], &input[1], &output[0], &output[1], &errors})
        if (opened && (*fd = aboveStandardDescriptors(*fd)) < 0) opened = false;
    if (!opened) {
        int code = errno;
        closeAll();
        throwLaunchError(code);
    }

    std::vector<std::string> environment = helperEnvironment();
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string executable = node, argument = script;
    char* argv[] = {executable.data(), argument.data(), nullptr};
    const std::string folder = fs::path(script).parent_path().string();
    rlimit descriptors {};
    ::getrlimit(RLIMIT_NOFILE, &descriptors);
    const ChildPlan plan{executable.c_str(), argv, envp.data(), folder.c_str(), input[0], output[1], errors,
                         static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 16)), ::getpid()};

    // Blocked until the child has reset its handlers, so that no handler of this program runs
    // in the child.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    volatile int failure = 0;
    pid_t pid = ::vfork();
    if (pid == 0) becomeHelper(plan, &failure);
    int code = pid < 0 ? errno : failure;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    ::close(input[0]);
    ::close(output[1]);
    ::close(errors);
    if (pid > 0 && code != 0) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }
    if (code != 0) {
        ::close(input[1]);
        ::close(output[0]);
        throwLaunchError(code);
    }
    ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);

    auto child = std::make_shared<Child>(maximumLineLength);
    child->pid = pid;
    child->output = output[0];
    // Without pidfds (an old kernel or a strict sandbox) the exit is polled instead.
    child->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return {child, std::make_shared<InputPipe>(input[1])};
}

// Starts the helpers on one thread that lives as long as the client: the kernel sends a child's
// parent-death signal when the thread that started it ends, not the process, so a helper started
// from a caller's pooled thread would be killed when that thread retires.
class Launcher {
public:
    Launcher() : thread_([this] { run(); }) {}
    ~Launcher() {
        {
            std::lock_guard guard(lock_);
            closing_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Throws what spawnHelper throws.
    Spawned launch(const std::string& node, const std::string& script, std::size_t maximumLineLength) {
        auto job = std::make_shared<std::packaged_task<Spawned()>>(
            [&] { return spawnHelper(node, script, maximumLineLength); });
        std::future<Spawned> spawned = job->get_future();
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(job);
        }
        wake_.notify_one();
        return spawned.get();
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return closing_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            auto job = jobs_.front();
            jobs_.erase(jobs_.begin());
            guard.unlock();
            (*job)();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<std::packaged_task<Spawned()>>> jobs_;
    bool closing_ = false;
    std::thread thread_;
};

std::int32_t exitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return -1;
}

}  // namespace

// --- Search places ----------------------------------------------------------------------------

HelperSearchPlaces HelperSearchPlaces::current() {
    HelperSearchPlaces places;
    if (auto folder = AppPaths::executableDirectory()) places.executableFolder = folder->string();
    if (auto resources = AppPaths::resourcesDirectory()) places.resourcesFolder = resources->string();
    places.home = homeFolder();
    places.fixedNodePaths = {"/opt/homebrew/bin/node", "/usr/local/bin/node", places.home + "/.volta/bin/node",
                             places.home + "/.local/share/fnm/aliases/default/bin/node", "/usr/bin/node"};
    if (const char* folder = std::getenv("LUMENO_HELPER_DIR"); folder && *folder) places.helperDirectory = folder;
    return places;
}

std::optional<std::string> HelperSearchPlaces::bundledNode() const {
    if (!resourcesFolder) return std::nullopt;
    return *resourcesFolder + "/Node/bin/node";
}

std::string HelperClient::locateNode(const std::optional<std::string>& override, const HelperSearchPlaces& places) {
    if (override) {
        // A relative path names a program from the folder this program was started from, as it
        // does for the settings' check; the helper runs in its own folder, where the same text
        // names nothing.
        std::error_code error;
        const std::string path = fs::absolute(*override, error).string();
        if (!error && isExecutableFile(path)) return path;
        throw HelperError::nodeNotFound();
    }
    std::vector<std::string> candidates;
    if (auto bundled = places.bundledNode()) candidates.push_back(std::move(*bundled));
    candidates.insert(candidates.end(), places.fixedNodePaths.begin(), places.fixedNodePaths.end());
    for (auto& candidate : nvmNodes(places.home)) candidates.push_back(std::move(candidate));
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    throw HelperError::nodeNotFound();
}

std::string HelperClient::locateHelperScript(const HelperSearchPlaces& places) {
    // A folder named by the environment can be planted as easily as one found by searching.
    if (places.helperDirectory) {
        const fs::path folder = fs::absolute(*places.helperDirectory);
        const std::string candidate = below(folder, scriptInHelperFolder).string();
        if (isRegularFile(candidate) && safeBelow(folder, scriptInHelperFolder)) return candidate;
    }
    if (places.resourcesFolder) {
        std::string candidate = below(*places.resourcesFolder, scriptBesideProgram).string();
        if (isRegularFile(candidate)) return candidate;
    }
    if (places.executableFolder) {
        fs::path folder = *places.executableFolder;
        for (int level = 0; level < 6; ++level) {
            const std::string candidate = below(folder, scriptBesideProgram).string();
            if (isRegularFile(candidate) && safeBelow(folder, scriptBesideProgram)) return candidate;
            if (folder == folder.parent_path()) break;
            folder = folder.parent_path();
        }
    }
    throw HelperError::helperNotFound();
}

// --- State and the I/O thread -----------------------------------------------------------------

struct HelperClient::State {
    struct Pending {
        std::shared_ptr<std::promise<std::string>> slot;
        double deadline = 0;
        std::string method;
    };

    std::optional<std::string> nodeOverride;
    std::optional<std::string> scriptOverride;
    double idleTimeout = 0;
    HelperClientOptions options;

    mutable std::mutex lock;
    std::shared_ptr<Child> process;
    std::shared_ptr<InputPipe> input;
    std::map<std::string, Pending> pending;
    std::optional<double> idleDeadline;
    std::uint64_t counter = 0;
    std::optional<Hello> hello;
    // Every process not yet reaped and finished with, the current one and stopped ones alike.
    std::vector<std::shared_ptr<Child>> children;
    // Set by close(): no helper starts again, and the I/O thread ends once the last is reaped.
    bool closed = false;
    std::once_flag ioEnded;

    int wakeFd = -1;
    int timerFd = -1;
    std::thread io;
    Launcher launcher;

    void wake() const {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    }

    // Everything below runs with `lock` held.

    void stop() {
        idleDeadline.reset();
        if (!process) return;
        if (input) input->close();
        if (!process->reaped) {
            ::kill(process->pid, SIGTERM);
            process->killAt = monotonicSeconds() + options.terminationGrace.count();
        }
        process->retired = true;
        process.reset();
        input.reset();
        hello.reset();
        failAll(HelperError::exited(0));
        wake();
    }

    void fail(const std::string& id, const HelperError& error) {
        auto found = pending.find(id);
        if (found == pending.end()) return;
        auto slot = found->second.slot;
        pending.erase(found);
        slot->set_exception(std::make_exception_ptr(error));
        if (error.kind() == HelperError::Kind::timedOut) stop();
    }

    void failAll(const HelperError& error) {
        auto failed = std::move(pending);
        pending.clear();
        for (auto& [id, request] : failed) request.slot->set_exception(std::make_exception_ptr(error));
    }

    void receive(const std::string& line) {
        std::string id;
        try {
            Json reply = json::parse(line);
            if (!reply.is_object()) return;
            auto found = reply.find("id");
            if (found == reply.end() || !found->is_string()) return;
            id = found->get<std::string>();
        } catch (const DecodingError&) {
            return;
        }
        auto found = pending.find(id);
        if (found == pending.end()) return;
        auto slot = found->second.slot;
        pending.erase(found);
        slot->set_value(line);
        scheduleIdleStop();
    }

    void scheduleIdleStop() {
        if (!pending.empty()) return;
        idleDeadline = monotonicSeconds() + idleTimeout;
    }

    void deliverExit(const Child& child) {
        process.reset();
        if (input) input->close();
        input.reset();
        hello.reset();
        failAll(HelperError::exited(child.status));
    }

    std::optional<double> nextDeadline() const {
        std::optional<double> next = idleDeadline;
        auto consider = [&](std::optional<double> at) {
            if (at && (!next || *at < *next)) next = at;
        };
        for (const auto& [id, request] : pending) consider(request.deadline);
        for (const auto& child : children) {
            if (!child->reaped) consider(child->killAt);
            else if (!child->outputEnded) consider(child->stopWaitingAt);
        }
        return next;
    }

    void armTimer(std::optional<double> at) const {
        itimerspec setting{};
        if (at) {
            // A time-out of "forever" must still make a valid timer.
            double whole = std::clamp(*at, 1e-9, 1e12);
            setting.it_value.tv_sec = static_cast<time_t>(whole);
            setting.it_value.tv_nsec = static_cast<long>((whole - static_cast<double>(setting.it_value.tv_sec)) * 1e9);
            if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
        }
        ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &setting, nullptr);
    }

    // One read from a helper's output; lines go to receive(), the end of the stream is noted.
    void readOutput(const std::shared_ptr<Child>& child, std::vector<char>& chunk) {
        ssize_t count = ::read(child->output, chunk.data(), chunk.size());
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count <= 0) {
            ::close(child->output);
            child->output = -1;
            std::lock_guard guard(lock);
            child->outputEnded = true;
            return;
        }
        std::vector<std::string> lines;
        try {
            lines = child->lines.append(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
        } catch (const HelperError& tooLong) {
            std::lock_guard guard(lock);
            if (child == process) {
                failAll(tooLong);
                stop();
            }
            return;
        }
        std::lock_guard guard(lock);
        for (const auto& line : lines) receive(line);
    }

    // Reaps what has ended, escalates what will not end, reports exits once their output has
    // been read to its end, and fires time-outs and the idle stop.
    void settle() {
        double now = monotonicSeconds();
        for (auto& child : children) {
            // A stopped helper's output is of no more use; its exit is all that is awaited.
            if (child->retired && child->output >= 0) {
                ::close(child->output);
                child->output = -1;
                child->outputEnded = true;
            }
            if (child->reaped) continue;
            int waitStatus = 0;
            if (::waitpid(child->pid, &waitStatus, WNOHANG) == child->pid) {
                child->reaped = true;
                child->status = exitStatus(waitStatus);
                child->stopWaitingAt = now + options.terminationGrace.count();
            } else if (child->killAt && now >= *child->killAt) {
                ::kill(child->pid, SIGKILL);
                child->killAt.reset();
            }
        }
        for (auto it = children.begin(); it != children.end();) {
            auto child = *it;
            bool finished = child->reaped && (child->outputEnded || now >= *child->stopWaitingAt);
            if (!finished) {
                ++it;
                continue;
            }
            if (child->pidfd >= 0) ::close(child->pidfd);
            if (child->output >= 0) ::close(child->output);
            child->pidfd = child->output = -1;
            it = children.erase(it);
            if (child == process) deliverExit(*child);
        }
        std::vector<std::string> expired;
        for (const auto& [id, request] : pending)
            if (now >= request.deadline) expired.push_back(id);
        for (const auto& id : expired) {
            auto found = pending.find(id);
            if (found != pending.end()) fail(id, HelperError::timedOut(found->second.method));
        }
        if (idleDeadline && now >= *idleDeadline) {
            idleDeadline.reset();
            if (pending.empty()) stop();
        }
    }

    void run() {
        std::vector<char> chunk(std::size_t(1) << 16);
        std::vector<pollfd> watched;
        std::vector<std::shared_ptr<Child>> outputOf;
        for (;;) {
            watched.assign({{wakeFd, POLLIN, 0}, {timerFd, POLLIN, 0}});
            outputOf.clear();
            bool pollForExits = false;
            {
                // Settled before every wait, so that no change of state goes unhandled while the
                // thread sleeps.
                std::lock_guard guard(lock);
                settle();
                if (closed && children.empty()) return;
                for (auto& child : children) {
                    if (child->output >= 0) {
                        watched.push_back({child->output, POLLIN, 0});
                        outputOf.push_back(child);
                    }
                }
                for (auto& child : children) {
                    if (child->reaped) continue;
                    if (child->pidfd >= 0) watched.push_back({child->pidfd, POLLIN, 0});
                    else pollForExits = true;
                }
                armTimer(nextDeadline());
            }
            if (::poll(watched.data(), watched.size(), pollForExits ? 50 : -1) < 0 && errno != EINTR) return;
            std::uint64_t drained;
            if (watched[0].revents) [[maybe_unused]] ssize_t ignored = ::read(wakeFd, &drained, sizeof drained);
            if (watched[1].revents) [[maybe_unused]] ssize_t ignored = ::read(timerFd, &drained, sizeof drained);
            for (std::size_t k = 0; k < outputOf.size(); ++k)
                if (watched[k + 2].revents) readOutput(outputOf[k], chunk);
        }
    }
};

// --- Client -----------------------------------------------------------------------------------

HelperClient::HelperClient(std::optional<std::string> nodePath, std::optional<std::string> helperScript,
                           Duration idleTimeout, HelperClientOptions options)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (nodePath && !nodePath->empty()) s.nodeOverride = std::move(nodePath);
    s.scriptOverride = std::move(helperScript);
    s.idleTimeout = idleTimeout.count();
    s.options = options;
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.timerFd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (s.wakeFd < 0 || s.timerFd < 0) {
        int code = errno;
        if (s.wakeFd >= 0) ::close(s.wakeFd);
        if (s.timerFd >= 0) ::close(s.timerFd);
        throw std::system_error(code, std::generic_category(), "Could not prepare the analysis helper client");
    }
    s.io = std::thread([&s] { s.run(); });
}

HelperClient::~HelperClient() {
    close();
    ::close(state_->wakeFd);
    ::close(state_->timerFd);
}

void HelperClient::close() {
    State& s = *state_;
    {
        std::lock_guard guard(s.lock);
        s.stop();
        s.closed = true;
        s.wake();
    }
    std::call_once(s.ioEnded, [&s] { s.io.join(); });
}

bool HelperClient::isRunning() const {
    std::lock_guard guard(state_->lock);
    return state_->process && !state_->process->reaped;
}

std::optional<HelperClient::Hello> HelperClient::hello() const {
    std::lock_guard guard(state_->lock);
    return state_->hello;
}

void HelperClient::stop() {
    std::lock_guard guard(state_->lock);
    state_->stop();
}

void HelperClient::ensureStarted() {
    State& s = *state_;
    std::shared_ptr<Child> child;
    std::string node;
    {
        std::lock_guard guard(s.lock);
        // A process whose handshake is still in flight counts as started: requests are written
        // to it at once.
        if (s.process && !s.process->reaped) return;
        // Nothing would read a new helper's output or reap it.
        if (s.closed) throw HelperError::exited(0);
        node = locateNode(s.nodeOverride);
        std::string script = s.scriptOverride ? *s.scriptOverride : locateHelperScript();
        Spawned spawned = s.launcher.launch(node, script, s.options.maximumLineLength);
        child = spawned.child;
        s.process = child;
        s.input = spawned.input;
        s.children.push_back(child);
        s.wake();
    }
    Hello hello;
    try {
        hello = HelperProtocol::decode<Hello>(send("hello", Empty{}.toJson(), s.options.handshakeTimeout));
    } catch (const HelperError& error) {
        stop();
        // A runtime that never spoke the protocol may be no Node.js at all (a wrong path in the
        // settings): asked for its version, it names itself, where its exit status says nothing.
        using Kind = HelperError::Kind;
        if (error.kind() == Kind::exited || error.kind() == Kind::timedOut || error.kind() == Kind::malformedResponse)
            NodeRuntime::verify(node);
        throw;
    } catch (...) {
        stop();
        throw;
    }
    if (hello.protocol_ != protocolVersion) {
        stop();
        throw HelperError::protocolMismatch(hello.protocol_);
    }
    if (auto major = majorVersion(hello.node); major && *major <= 19) {
        stop();
        throw HelperError::nodeTooOld(hello.node);
    }
    std::lock_guard guard(s.lock);
    if (s.process == child) s.hello = hello;
}

std::string HelperClient::send(std::string_view method, const Json& params, Duration timeout) {
    State& s = *state_;
    auto slot = std::make_shared<std::promise<std::string>>();
    std::future<std::string> reply = slot->get_future();
    std::shared_ptr<InputPipe> input;
    std::string id, line;
    {
        std::lock_guard guard(s.lock);
        if (!s.input) throw HelperError::exited(-1);
        id = "r" + std::to_string(++s.counter);
        line = HelperProtocol::requestLine({HelperProtocol::protocolVersion, id, std::string(method), params});
        s.idleDeadline.reset();
        // Stored before the write, so that a fast reply always finds its request.
        s.pending[id] = {slot, monotonicSeconds() + timeout.count(), std::string(method)};
        input = s.input;
        s.wake();
    }
    // Written outside the lock: a helper that is slow to read its input must not stop the
    // I/O thread from reading its output.
    if (!input->write(line)) {
        std::lock_guard guard(s.lock);
        auto found = s.pending.find(id);
        if (found != s.pending.end() && found->second.slot == slot) {
            s.pending.erase(found);
            slot->set_exception(std::make_exception_ptr(HelperError::exited(-1)));
        }
    }
    return reply.get();
}

}  // namespace lumeno
