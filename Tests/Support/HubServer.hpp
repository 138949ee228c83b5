#pragma once

// A stand-in for the model hub: hub_server.py run as a child process on 127.0.0.1, serving a
// folder of `<repository>/<file>` and logging each file request. Stopped by its process id.

#include "TemporaryFolder.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quibo::testing {

class HubServer {
public:
    explicit HubServer(const std::filesystem::path& folder) : log_(folder / ".requests.log") {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string script = std::string(QUIBO_SOURCE_DIR) + "/Tests/Support/hub_server.py";
            ::execlp("python3", "python3", script.c_str(), folder.c_str(), log_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::FILE* reader = ::fdopen(out[0], "r");
        int port = 0;
        if (!reader || std::fscanf(reader, "%d", &port) != 1) {
            if (reader) std::fclose(reader);
            stop();
            throw std::runtime_error("the hub stand-in did not start");
        }
        std::fclose(reader);
        base_ = "http://127.0.0.1:" + std::to_string(port);
    }
    ~HubServer() { stop(); }
    HubServer(const HubServer&) = delete;
    HubServer& operator=(const HubServer&) = delete;

    // The endpoint to put in HF_ENDPOINT for one way of serving (see hub_server.py).
    std::string endpoint(const std::string& mode) const { return base_ + "/" + mode; }

    // One line per file request: "<mode> <repository>/<file> <range or ->"; the endless mode
    // adds "endless sent <bytes>" when it stops.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::string base_;
};

}  // namespace quibo::testing
