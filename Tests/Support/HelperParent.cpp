// A program that starts the analysis helper through the real client and then waits to be killed:
// the parent whose sudden end a helper must not outlive. Given a folder, it also sets the helper
// analysing it. It prints "ready" once the helper has answered its handshake, and stays until it
// is killed.
//   HelperParent <helper script> [folder to analyse]

#include "Workspace/HelperClient.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

struct AnalyzeParams {
    std::string root;
    lumeno::Json toJson() const { return {{"root", root}, {"workspaceId", "W"}, {"indexPath", root + ".index.json"}}; }
};

struct Anything {
    static Anything fromJson(const lumeno::Json&) { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: HelperParent <helper script> [folder to analyse]\n");
        return 2;
    }
    try {
        using namespace std::chrono_literals;
        lumeno::HelperClient client(lumeno::HelperClient::locateNode(std::nullopt), argv[1], 600s);
        client.request<lumeno::HelperClient::Hello>("hello", lumeno::HelperClient::Empty{}, 30s);
        if (argc == 3) {
            std::thread([&client, root = std::string(argv[2])] {
                try {
                    client.request<Anything>("analyze", AnalyzeParams{root}, 600s);
                } catch (const std::exception&) {
                }
            }).detach();
        }
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) ::pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
