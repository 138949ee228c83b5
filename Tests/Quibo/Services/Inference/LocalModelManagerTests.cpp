// The model manager on real small models. The json-object model answers every prompt with
// `{"a":1}` followed by ` x y x y …`; the endless model never closes an object.

#include "Services/Inference/LocalModelManager.hpp"
#include "HubServer.hpp"
#include "ModelManagerTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace quibo;
using namespace quibo::testing;
using lumeno::LLMError;
using State = LocalModelManager::State;

namespace {

const std::string mainID = LocalModelManager::mainModelID;
const std::string fastID = LocalModelManager::fastModelID;
const std::string mainFile = *LocalModelManager::modelFileName(mainID);
const std::string fastFile = *LocalModelManager::modelFileName(fastID);

class LocalModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMENO_SUPPORT_DIR", support_.path().c_str(), 1);
        ::unsetenv("HF_ENDPOINT");
    }
    void TearDown() override {
        ::unsetenv("LUMENO_SUPPORT_DIR");
        ::unsetenv("HF_ENDPOINT");
    }

    std::filesystem::path downloaded(const std::string& id) const { return support_.path() / "Models/models" / id; }
    std::filesystem::path shipped(const std::string& id) const { return resources_.path() / "Models/models" / id; }

    std::unique_ptr<LocalModelManager> manager(const std::string& id) const {
        return std::make_unique<LocalModelManager>(id, resources_.path());
    }

    TemporaryFolder support_, resources_;
};

}  // namespace

TEST(LocalModelManagerState, TitlesAndReportedFractions) {
    struct Case {
        State state;
        const char* title;
    };
    const Case cases[] = {
        {State::loading(0), "Preparing model · 0%"},
        {State::loading(0.999), "Preparing model · 99%"},
        {State::loading(LocalModelManager::progressFraction(std::nan(""))), "Preparing model · 0%"},
        {State::loading(LocalModelManager::progressFraction(1.7)), "Preparing model · 100%"},
        {State::loading(LocalModelManager::progressFraction(-0.2)), "Preparing model · 0%"},
        {State::failed("The model hub answered with status 404."), "The model hub answered with status 404."},
        {State::notInstalled(), "Not downloaded"},
        {State::ready(), "Ready on this computer"},
        {State::generating(), "Generating locally"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.state.title(), c.title);
    }
}

TEST_F(LocalModelManagerTest, FolderValidityAndSearchOrder) {
    const auto root = support_.path() / "folders";
    auto write = [](const std::filesystem::path& file, const std::string& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    };
    write(root / "valid/model.gguf", "GGUF....");
    write(root / "nested/weights/model.gguf", "GGUF....");
    write(root / "hidden-file/.model.gguf", "GGUF....");
    write(root / "hidden-folder/.cache/model.gguf", "GGUF....");
    write(root / "part-only/model.gguf.part", "GGUF....");
    write(root / "wrong-magic/model.gguf", "PK\x03\x04....");
    write(root / "short/model.gguf", "GG");
    write(root / "other-extension/model.safetensors", "GGUF....");
    std::filesystem::create_directories(root / "link");
    std::filesystem::create_symlink(root / "valid/model.gguf", root / "link/model.gguf");
    std::filesystem::create_directories(root / "folder-named-gguf/model.gguf");

    const std::pair<const char*, bool> cases[] = {
        {"valid", true},           {"nested", true},        {"hidden-file", false}, {"hidden-folder", false},
        {"part-only", false},      {"wrong-magic", false},  {"short", false},       {"other-extension", false},
        {"link", false},           {"folder-named-gguf", false}, {"missing", false},
    };
    for (const auto& [name, valid] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LocalModelManager::isValidModelDirectory(root / name), valid);
    }

    EXPECT_EQ(LocalModelManager::availableModelRepository(support_.path(), resources_.path(), mainID), std::nullopt);
    placeModel(shipped(mainID), TestModelAnswer::jsonObject, mainFile);
    EXPECT_EQ(LocalModelManager::availableModelRepository(support_.path(), resources_.path(), mainID), shipped(mainID));
    EXPECT_EQ(LocalModelManager::availableModelRepository(support_.path(), std::nullopt, mainID), std::nullopt);
    placeModel(downloaded(mainID), TestModelAnswer::jsonObject, mainFile);
    EXPECT_EQ(LocalModelManager::availableModelRepository(support_.path(), resources_.path(), mainID), downloaded(mainID));
}

TEST_F(LocalModelManagerTest, InstallLoadsALocalCopyWithProgressEndingAtOne) {
    placeModel(downloaded(fastID), TestModelAnswer::jsonObject, fastFile);
    auto model = manager(fastID);
    std::vector<State> states;
    QObject::connect(model.get(), &LocalModelManager::stateChanged, [&] { states.push_back(model->state()); });

    const auto done = model->install();
    EXPECT_EQ(model->state(), State::loading(0));
    EXPECT_EQ(model->downloadProgress(), 0.0);
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(model->state(), State::ready());
    EXPECT_EQ(model->state().title(), "Ready on this computer");
    EXPECT_EQ(model->downloadProgress(), std::nullopt);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2], State::loading(1));
}

TEST_F(LocalModelManagerTest, InstallDownloadsOnceThenLoads) {
    placeModel(support_.path() / "served" / fastID, TestModelAnswer::jsonObject, fastFile);
    HubServer hub(support_.path() / "served");
    ::setenv("HF_ENDPOINT", hub.endpoint("ok").c_str(), 1);
    auto model = manager(fastID);
    std::vector<double> progress;
    QObject::connect(model.get(), &LocalModelManager::downloadProgressChanged, [&] {
        if (model->downloadProgress()) progress.push_back(*model->downloadProgress());
    });

    const auto first = model->install();
    const auto second = model->install();
    EXPECT_TRUE(second.isFinished());
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(model->state(), State::ready());
    EXPECT_EQ(hub.requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(downloaded(fastID) / fastFile));
    EXPECT_EQ(model->availableModelRepository(), downloaded(fastID));
    // The download fills the bar to 90 %, loading the rest.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double f) { return f > 0.5 && f < 0.9; }));
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(LocalModelManagerTest, FailedOrCancelledDownloadsLeaveNoModel) {
    // None of these ever reaches loading, so a file that merely looks like a model will do.
    std::filesystem::create_directories(support_.path() / "served" / fastID);
    std::ofstream(support_.path() / "served" / fastID / fastFile, std::ios::binary) << "GGUF" << std::string(1 << 20, '\0');
    HubServer hub(support_.path() / "served");
    struct Case {
        const char* mode;
        State state;
    };
    const Case cases[] = {
        {"truncate", State::failed("The model download stopped before the file was complete. Try again to resume it.")},
        {"badsha", State::failed("The downloaded model file is damaged: its checksum does not match the model hub's. "
                                 "Download it again.")},
        {"slow", State::notInstalled()},  // cancelled as soon as bytes arrive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ::setenv("HF_ENDPOINT", hub.endpoint(c.mode).c_str(), 1);
        auto model = manager(fastID);
        const bool cancelling = std::string(c.mode) == "slow";
        QObject::connect(model.get(), &LocalModelManager::downloadProgressChanged, [&] {
            if (cancelling && model->downloadProgress().value_or(0) > 0) model->cancel();
        });
        ASSERT_TRUE(waitFor(model->install()));
        EXPECT_EQ(model->state(), c.state);
        EXPECT_EQ(model->downloadProgress(), std::nullopt);
        EXPECT_EQ(model->availableModelRepository(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(downloaded(fastID) / fastFile));
    }
}

TEST_F(LocalModelManagerTest, AFileLlamaRefusesIsOfferedForAFreshDownloadUntilOneReplacesIt) {
    placeModel(support_.path() / "served" / fastID, TestModelAnswer::jsonObject, fastFile);
    HubServer hub(support_.path() / "served");
    const auto isRefusal = [](const State& state) {
        return state.kind == State::Kind::failed && state.message.rfind("The model file " + fastFile + " could not be loaded", 0) == 0;
    };

    // A server that gives no size and hangs up half-way looks like one that sent the whole file.
    ::setenv("HF_ENDPOINT", hub.endpoint("halfplain").c_str(), 1);
    auto model = manager(fastID);
    ASSERT_TRUE(waitFor(model->install()));
    EXPECT_TRUE(isRefusal(model->state())) << model->state().title();
    EXPECT_TRUE(std::filesystem::exists(downloaded(fastID) / fastFile));
    EXPECT_EQ(model->availableModelRepository(), std::nullopt);

    // Found again at the next start, when the warm-up tries it.
    auto restarted = manager(fastID);
    EXPECT_EQ(restarted->availableModelRepository(), downloaded(fastID));
    ASSERT_TRUE(waitFor(restarted->warmUp()));
    EXPECT_TRUE(isRefusal(restarted->state())) << restarted->state().title();
    EXPECT_EQ(restarted->availableModelRepository(), std::nullopt);

    // Installing again downloads the file afresh.
    ::setenv("HF_ENDPOINT", hub.endpoint("ok").c_str(), 1);
    ASSERT_TRUE(waitFor(restarted->install()));
    EXPECT_EQ(restarted->state(), State::ready());
    EXPECT_EQ(restarted->availableModelRepository(), downloaded(fastID));
    EXPECT_EQ(hub.requests().back(), "ok " + fastID + "/" + fastFile + " -");
}

TEST_F(LocalModelManagerTest, GenerateWithoutAModelFailsAndChangesNothing) {
    auto model = manager(mainID);
    const auto outcome = outcomeOf(model->generate("Plan this.", 700));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, LLMError::modelNotInstalled());
    EXPECT_EQ(model->state().title(), "Not downloaded");
    EXPECT_EQ(model->lastMetrics(), std::nullopt);
}

TEST_F(LocalModelManagerTest, ShippedModelIsLoadedByTheFirstGenerationNotAtLaunch) {
    placeModel(shipped(mainID), TestModelAnswer::jsonObject, mainFile);
    auto model = manager(mainID);
    EXPECT_TRUE(model->isBundled());
    EXPECT_TRUE(model->warmUp().isFinished());
    EXPECT_EQ(model->state().title(), "Not downloaded");

    const auto outcome = outcomeOf(model->generate("Hello world!", 700));
    ASSERT_TRUE(outcome.text) << outcome.error->what();
    EXPECT_EQ(*outcome.text, "{\"a\":1}");  // stopped as the object closed
    EXPECT_EQ(model->state(), State::ready());
    const auto metrics = *model->lastMetrics();
    EXPECT_EQ(metrics.promptTokens, 3);
    EXPECT_EQ(metrics.outputTokens, 6);
    EXPECT_GT(metrics.loadTime, 0);
    EXPECT_GT(metrics.timeToFirstToken, 0);
    EXPECT_GE(metrics.total, metrics.timeToFirstToken);

    const auto limited = outcomeOf(model->generate("Hello world!", 3));
    EXPECT_EQ(limited.text, "{\"a");
    EXPECT_EQ(model->lastMetrics()->loadTime, 0);
    EXPECT_EQ(model->lastMetrics()->outputTokens, 3);
}

TEST_F(LocalModelManagerTest, WarmUpLoadsADownloadedModel) {
    placeModel(downloaded(mainID), TestModelAnswer::jsonObject, mainFile);
    auto model = manager(mainID);
    EXPECT_FALSE(model->isBundled());
    ASSERT_TRUE(waitFor(model->warmUp()));
    EXPECT_EQ(model->state(), State::ready());
    ASSERT_TRUE(outcomeOf(model->generate("Plan this.", 0)).text);
    EXPECT_EQ(model->lastMetrics()->loadTime, 0);
}

TEST_F(LocalModelManagerTest, CancelledGenerationsAlwaysEndCancelled) {
    placeModel(downloaded(mainID), TestModelAnswer::endless, mainFile);
    auto model = manager(mainID);

    // During the on-demand load: the call ends at once, the load goes on.
    auto loading = model->generate("Plan this.", 0);
    model->cancel();
    EXPECT_TRUE(loading.isFinished());
    EXPECT_EQ(outcomeOf(loading).error, LLMError::cancelled());

    // While pieces stream, through cancel() or through the caller's token; and a generation
    // waiting for its turn.
    for (bool byToken : {false, true}) {
        SCOPED_TRACE(byToken ? "token" : "cancel()");
        lumeno::CancellationToken token;
        auto running = model->generate("Plan this.", 0, token);
        auto waiting = model->generate("Plan that.", 0);
        ASSERT_TRUE(waitUntil([&] { return model->state() == State::generating(); }));
        QTimer::singleShot(30, model.get(), [&] { byToken ? token.cancel() : model->cancel(); });
        EXPECT_EQ(outcomeOf(running).error, LLMError::cancelled());
        if (byToken) model->cancel();
        EXPECT_EQ(outcomeOf(waiting).error, LLMError::cancelled());
        EXPECT_TRUE(waitUntil([&] { return model->state() == State::ready(); }));
    }
    EXPECT_EQ(model->lastMetrics(), std::nullopt);
}

TEST_F(LocalModelManagerTest, UnloadOnlyWhenIdle) {
    placeModel(downloaded(mainID), TestModelAnswer::endless, mainFile);
    auto model = manager(mainID);
    auto running = model->generate("Plan this.", 0);
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::generating(); }));
    model->unload();
    EXPECT_EQ(model->state(), State::generating());
    model->cancel();
    outcomeOf(running);
    model->unload();
    EXPECT_EQ(model->state().title(), "Not downloaded");
}

TEST_F(LocalModelManagerTest, RemoveDownloadedModelKeepsTheShippedCopy) {
    auto model = manager(mainID);
    model->removeDownloadedModel();
    EXPECT_EQ(model->state().title(), "Not downloaded");

    placeModel(downloaded(mainID), TestModelAnswer::jsonObject, mainFile);
    placeModel(shipped(mainID), TestModelAnswer::jsonObject, mainFile);
    ASSERT_TRUE(waitFor(model->install()));
    EXPECT_EQ(model->state(), State::ready());
    model->removeDownloadedModel();
    EXPECT_EQ(model->state().title(), "Not downloaded");
    EXPECT_FALSE(std::filesystem::exists(downloaded(mainID)));
    EXPECT_EQ(model->availableModelRepository(), shipped(mainID));
}

TEST_F(LocalModelManagerTest, LoadAndGenerationFailures) {
    std::filesystem::create_directories(downloaded(mainID));
    std::ofstream(downloaded(mainID) / mainFile, std::ios::binary) << "GGUF and then nothing a model needs";
    auto broken = manager(mainID);
    const auto failed = outcomeOf(broken->generate("Plan this.", 700));
    ASSERT_TRUE(failed.error);
    const std::string prefix = "Saved model could not be loaded offline. Verify this computer has enough free memory "
                               "(allow about 8 GB) and download the model again. ";
    EXPECT_EQ(failed.error->kind(), LLMError::Kind::unavailable);
    EXPECT_EQ(failed.error->message().rfind(prefix, 0), 0u) << failed.error->message();
    EXPECT_EQ(broken->state(), State::failed(failed.error->message()));

    placeModel(downloaded(fastID), TestModelAnswer::jsonObject, fastFile);
    auto model = manager(fastID);
    std::string tooLong;
    for (int i = 0; i < 9000; ++i) tooLong += " plan";
    const auto refused = outcomeOf(model->generate(tooLong, 700));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), LLMError::Kind::unavailable);
    EXPECT_NE(refused.error->message().find("too long"), std::string::npos) << refused.error->message();
    EXPECT_EQ(model->state(), State::ready());
}

TEST_F(LocalModelManagerTest, GenerationsTakeTurnsAndShareOneSequenceAcrossManagers) {
    placeModel(downloaded(mainID), TestModelAnswer::jsonObject, mainFile);
    placeModel(downloaded(fastID), TestModelAnswer::jsonObject, fastFile);
    auto main = manager(mainID);
    auto fast = manager(fastID);

    // Three calls at once on one manager share its one context, one after another.
    auto a = main->generate("First request.", 0);
    auto b = main->generate("Second request.", 0);
    auto c = fast->generate("Third request.", 0);
    auto d = main->generate("Fourth request.", 0);
    for (auto* future : {&a, &b, &c, &d}) EXPECT_EQ(outcomeOf(*future).text, "{\"a\":1}");

    const int mainLast = main->lastMetrics()->sequence;
    const int fastLast = fast->lastMetrics()->sequence;
    EXPECT_NE(mainLast, fastLast);
    EXPECT_EQ(outcomeOf(fast->generate("Fifth request.", 0)).text, "{\"a\":1}");
    EXPECT_EQ(fast->lastMetrics()->sequence, std::max(mainLast, fastLast) + 1);
    EXPECT_EQ(outcomeOf(main->generate("Sixth request.", 0)).text, "{\"a\":1}");
    EXPECT_EQ(main->lastMetrics()->sequence, fast->lastMetrics()->sequence + 1);
}
