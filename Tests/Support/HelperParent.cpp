// A program that starts the analysis helper through the real client and then waits to be killed:
// the parent whose sudden end a helper must not outlive. It prints the helper's process id (the
// fake helper reports it as its version) and stays until it is killed.
//   HelperParent <helper script>

#include "Workspace/HelperClient.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: HelperParent <helper script>\n");
        return 2;
    }
    try {
        using namespace std::chrono_literals;
        lumeno::HelperClient client(lumeno::HelperClient::locateNode(std::nullopt), argv[1], 600s);
        auto hello = client.request<lumeno::HelperClient::Hello>("hello", lumeno::HelperClient::Empty{}, 30s);
        std::printf("%s\n", hello.helperVersion.c_str());
        std::fflush(stdout);
        for (;;) ::pause();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
