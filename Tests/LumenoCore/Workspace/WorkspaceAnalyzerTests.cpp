/*
 * Runs WorkspaceAnalyzer against a helper process and checks the request it sends, the errors it
 * lets through and the graph it returns. The first two tests use a scripted helper whose behaviour
 * is chosen through an environment variable. The last one uses the real helper and hands its graph
 * on to ContextRetriever. The fixture points LUMENO_SUPPORT_DIR at a temporary folder before each
 * test, so index files land there, and clears both variables afterwards.
 */
#include "Workspace/WorkspaceAnalyzer.hpp"

#include "PromptEngineering/RequestAnalysis.hpp"
#include "Workspace/ContextRetriever.hpp"

#include "TemporaryFolder.hpp"

#include "Text/Text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace lumeno;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string fakeHelper = QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/fake-helper.mjs";

class WorkspaceAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LUMENO_SUPPORT_DIR", support.path().c_str(), 1); }
    void TearDown() override {
        ::unsetenv("LUMENO_SUPPORT_DIR");
        ::unsetenv("FAKE_HELPER_MODE");
    }

    // The mode goes into the environment before the client is built, so that the helper process
    // can inherit it. It stays set until the next call or TearDown.
    std::unique_ptr<HelperClient> fakeClient(const char* mode) {
        ::setenv("FAKE_HELPER_MODE", mode, 1);
        return std::make_unique<HelperClient>(HelperClient::locateNode(std::nullopt), fakeHelper, 60s);
    }

    static Workspace workspace(std::string path) {
        Workspace w;
        w.id = UUID::random();
        w.name = "Shop";
        w.path = std::move(path);
        return w;
    }

    TemporaryFolder support;
};

}  // namespace

TEST_F(WorkspaceAnalyzerTest, SendsTheFolderTheUpperCaseIdentifierAndTheIndexPath) {
    auto helper = fakeClient("graph");
    WorkspaceAnalyzer analyzer(*helper);
    struct Case { const char* stored; const char* root; };
    // The folder need not exist: the helper's reply decides.
    const Case cases[] = {{"/srv/shop/", "/srv/shop"}, {"/srv/shop", "/srv/shop"}, {"/srv/gone//", "/srv/gone"}, {"/", "/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Workspace w = workspace(c.stored);
        GraphMetadata sent = analyzer.analyze(w).graph.metadata;
        std::string id = w.id.string();
        EXPECT_EQ(sent.workspaceId, id);
        EXPECT_EQ(sent.workspaceId, text::upper(id));
        // In this mode the reply carries the request back as warnings, the root folder first and
        // the index path second. The count is asserted because the next lines index into the list.
        ASSERT_EQ(sent.warnings.size(), 2u);
        EXPECT_EQ(sent.warnings[0], c.root);
        EXPECT_EQ(sent.warnings[1], (support.path() / "Workspaces" / id / "file-index.json").string());
    }
    // The analyzer only names the index path; asking for it must not create the folder.
    EXPECT_FALSE(fs::exists(support.path() / "Workspaces"));
}

TEST_F(WorkspaceAnalyzerTest, EveryFailureOfTheRequestReachesTheCaller) {
    struct Case { const char* mode; HelperError::Kind kind; const char* description; };
    const Case cases[] = {
        {"fail", HelperError::Kind::remote, "The folder is gone."},
        {"normal", HelperError::Kind::malformedResponse, nullptr},  // a result without "graph"
        {"silent", HelperError::Kind::timedOut, "The analysis helper did not answer analyze in time."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto helper = fakeClient(c.mode);
        // Half a second keeps the silent case short, as that one ends only when the time is up.
        WorkspaceAnalyzer analyzer(*helper, 500ms);
        try {
            analyzer.analyze(workspace("/srv/shop"));
            ADD_FAILURE() << "analysed";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            if (c.description) {
                EXPECT_STREQ(error.what(), c.description);
            }
        }
        // A helper that answers with an error or an unusable result stays up; one that timed out
        // is no longer running.
        EXPECT_EQ(helper->isRunning(), c.kind != HelperError::Kind::timedOut);
    }
}

TEST_F(WorkspaceAnalyzerTest, AFixtureProjectIsAnalysedByTheRealHelperAndItsGraphFeedsRetrieval) {
    // No overrides: the runtime and the helper are found as the program finds them, the helper
    // in the build tree's resources folder.
    HelperClient helper(std::nullopt, std::nullopt, 60s);
    WorkspaceAnalyzer analyzer(helper);
    Workspace shop = workspace(QUIBO_SOURCE_DIR "/Tests/LumenoCore/Workspace/Fixtures/shop/");

    CodebaseGraph graph = analyzer.analyze(shop).graph;
    EXPECT_EQ(graph.metadata.workspaceId, shop.id.string());
    ASSERT_NE(graph.nodeContaining("src/server.js"), nullptr);
    ASSERT_NE(graph.nodeContaining("src/auth/login.js"), nullptr);
    EXPECT_TRUE(fs::exists(support.path() / "Workspaces" / shop.id.string() / "file-index.json"));

    RetrievedContext context = ContextRetriever::retrieve(
        RequestAnalysis("Add rate limiting to the /api/login route in Express"), shop.name, graph, {});
    EXPECT_TRUE(context.analyzed);
    EXPECT_THAT(context.frameworks, ::testing::ElementsAre("Express"));
    EXPECT_TRUE(context.knownPaths().count("src/server.js"));

    // A second run reads the index the first one wrote at the path it was given.
    CodebaseGraph again = analyzer.analyze(shop).graph;
    EXPECT_EQ(again.nodes, graph.nodes);
    // Equal nodes alone would also result from a full second analysis; a reuse count above zero
    // shows that the index was really used.
    EXPECT_GT(again.metadata.stats.reused, 0);
}
