// The real analysis helper, run as a child process over its pipes, produces graphs that the
// program's strict decoder accepts whole.

#include "Models/CodebaseGraph.hpp"
#include "Workspace/HelperClient.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

using namespace lumeno;

namespace {

// The compile-time source folder anchors this path, so the script and the fixtures are found
// whatever the working directory is.
const std::string kHelperDir = std::string(QUIBO_SOURCE_DIR) + "/Sources/LumenoHelper";

// Writes the request lines to a fresh helper, collects a reply line for each, then closes its
// input (the helper gives up what is still running when its input closes) and waits for it.
std::vector<Json> converse(const std::vector<Json>& requests) {
    // In each pair index 0 is the read end and index 1 the write end. toHelper becomes the child's
    // standard input and fromHelper its standard output.
    int toHelper[2];
    int fromHelper[2];
    if (pipe(toHelper) != 0 || pipe(fromHelper) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHelper[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromHelper[1], 1);
    // The child must not keep the parent's ends. If it held the write end of its own input pipe,
    // closing that end below would never reach it as end of input, and the wait at the end could
    // hang.
    posix_spawn_file_actions_addclose(&actions, toHelper[1]);
    posix_spawn_file_actions_addclose(&actions, fromHelper[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string script = kHelperDir + "/dist/src/main.js";
    // The runtime the program itself would run the helper on: the one bundled into the build.
    std::string node = HelperClient::locateNode(std::nullopt);
    // The argument list must end with a null pointer. The other entries point into node and
    // script, so both strings have to outlive the spawn call.
    std::vector<char*> argv{node.data(), script.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends. With fromHelper[1] still open here, a
    // helper that died before answering would leave the read below waiting forever instead of
    // reporting end of file.
    close(toHelper[0]);
    close(fromHelper[1]);
    if (spawned != 0) throw std::runtime_error("could not start node");

    std::string input;
    for (const auto& request : requests) input += json::dump(request) + "\n";
    // A pipe may take only part of the input, so each round continues after the bytes already
    // written. A failed write just ends the loop, and the callers then notice the shortfall by
    // counting replies.
    for (std::size_t written = 0; written < input.size();) {
        ssize_t n = write(toHelper[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }

    std::string output;
    char buffer[65536];
    const auto lines = [&] { return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')); };
    // The helper keeps running while its input is open, so waiting for end of file would hang.
    // Counting line feeds ends the loop instead: two requests are done once the second line feed
    // has arrived. End of file or a read error also ends it.
    for (ssize_t n; lines() < requests.size() && (n = read(fromHelper[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(toHelper[1]);
    close(fromHelper[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    std::vector<Json> replies;
    // Text after the last line feed is an unfinished reply and is left out. A complete line that
    // is not JSON makes the parse throw, which fails the calling test.
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        replies.push_back(Json::parse(output.substr(start, end - start)));
    }
    return replies;
}

Json request(const std::string& id, const std::string& method, Json params) {
    return Json{{"protocol", 2}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// Matches by id, so the tests don't depend on the order in which replies arrive. The pointer leads
// into the given vector and is valid only while that vector lives unchanged; null means no reply
// carried the id.
const Json* replyTo(const std::vector<Json>& replies, const std::string& id) {
    auto found = std::find_if(replies.begin(), replies.end(), [&](const Json& r) { return r.value("id", "") == id; });
    return found == replies.end() ? nullptr : &*found;
}

}  // namespace

TEST(HelperGraph, AnalysisOfAnExpressServiceDecodesStrictly) {
    TemporaryFolder support;
    const std::string root = kHelperDir + "/test/fixtures/express-prisma";
    // Both requests go out together before any reply is read. The index path lies in the temporary
    // folder, which keeps it out of the fixture's source tree.
    auto replies = converse({
        request("r1", "hello", Json::object()),
        request("r2", "analyze", {{"root", root}, {"workspaceId", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                  {"indexPath", (support / "Workspaces" / "file-index.json").string()}}),
    });
    ASSERT_EQ(replies.size(), 2u);

    const Json* hello = replyTo(replies, "r1");
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->at("result").at("protocol"), 2);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the version begins with v.
    EXPECT_EQ(hello->at("result").at("node").get<std::string>().rfind('v', 0), 0u);

    const Json* analysis = replyTo(replies, "r2");
    ASSERT_NE(analysis, nullptr);
    ASSERT_TRUE(analysis->at("ok").get<bool>()) << json::dump(*analysis);
    // A graph the decoder rejects throws here and fails the test, so the checks below see only a
    // fully decoded graph.
    CodebaseGraph graph = codebaseGraphFromJson(analysis->at("result").at("graph"));

    EXPECT_EQ(graph.metadata.workspaceId, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    const GraphNode* routes = graph.node("src/routes");
    ASSERT_NE(routes, nullptr);
    EXPECT_EQ(routes->type, ComponentType::api);
    ASSERT_FALSE(routes->routes.empty());
    EXPECT_EQ(routes->routes.front().method + " " + routes->routes.front().path, "GET /users");
    const GraphNode* data = graph.node("data:PostgreSQL");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, ComponentType::external);
    EXPECT_EQ(data->group, "Data");
    auto edges = graph.edgesTouching("src/services");
    EXPECT_TRUE(std::any_of(edges.begin(), edges.end(), [](const GraphEdge& e) {
        return e.id == "src/routes->src/services:imports" && e.verification == Verification::confirmed;
    }));
    // This compares addresses, not contents: the lookup by file path has to yield the very node
    // object that the lookup by id yields.
    EXPECT_EQ(graph.nodeContaining("prisma/schema.prisma"), graph.node("prisma"));
    // Encoding the decoded graph and decoding it again changes nothing.
    EXPECT_EQ(codebaseGraphFromJson(toJson(graph)), graph);
}

TEST(HelperGraph, EveryFixtureGraphDecodes) {
    for (const char* fixture : {"nextjs-app", "fastapi-service", "go-service", "monorepo"}) {
        SCOPED_TRACE(fixture);
        // Each fixture gets a new folder, so no index written for one can be picked up by the
        // next.
        TemporaryFolder support;
        auto replies = converse({request("r1", "analyze", {{"root", kHelperDir + "/test/fixtures/" + fixture}, {"workspaceId", "W"},
                                                           {"indexPath", (support / "file-index.json").string()}})});
        ASSERT_EQ(replies.size(), 1u);
        ASSERT_TRUE(replies[0].at("ok").get<bool>()) << json::dump(replies[0]);
        // Declared outside the macro so that it can be examined afterwards. If decoding throws, it
        // stays as constructed.
        CodebaseGraph graph;
        EXPECT_NO_THROW(graph = codebaseGraphFromJson(replies[0].at("result").at("graph")));
        EXPECT_FALSE(graph.nodes.empty());
    }
}
