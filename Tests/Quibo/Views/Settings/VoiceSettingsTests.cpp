#include "Views/Settings/VoiceSettings.hpp"

#include "Services/Transcription/SpeechTranscriber.hpp"
#include "Services/Transcription/WhisperEngine.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Settings/ProgressDisplay.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/StatusIndicator.hpp"

#include "EventLoopWaiting.hpp"
#include "HubServer.hpp"
#include "RenderTesting.hpp"
#include "TemporaryFolder.hpp"
#include "TestWhisperModel.hpp"
#include "WidgetEvents.hpp"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

using namespace quibo;

namespace {

class VoiceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Theme::setReduceMotionOverride(true);
        Preferences::setFilePath(folder / "preferences.json");
        ::setenv("LUMENO_SUPPORT_DIR", (folder / "support").c_str(), 1);
        roots = {folder / "support/SpeechModels", folder / "resources/SpeechModels"};
    }
    void TearDown() override {
        page.reset();
        ::unsetenv("LUMENO_SUPPORT_DIR");
        Preferences::setFilePath(std::nullopt);
        Theme::setReduceMotionOverride(std::nullopt);
    }

    // A complete model folder `relative` below `root`.
    static void placeModel(const std::filesystem::path& root, const std::string& relative, SpeechModel model) {
        const auto folder = root / relative;
        std::filesystem::create_directories(folder);
        quibo::testing::writeTestWhisperModel(SpeechTranscriber::modelFile(folder, model));
    }
    static std::string raw(SpeechModel model) { return std::string(lumeno::rawValue(model)); }

    VoiceSettings& makePage() {
        page = std::make_unique<VoiceSettings>(voice, roots);
        page->resize(512, page->sizeHint().height());
        page->show();
        return *page;
    }

    // What the Status row shows: the progress, the light's label or the button.
    std::string status() const {
        if (page->progress()->isVisibleTo(page.get())) return "progress " + page->progress()->percentLabel()->text().toStdString();
        if (page->status()->isVisibleTo(page.get())) return page->status()->label().value_or("").toStdString();
        if (page->downloadButton()->isVisibleTo(page.get())) return page->downloadButton()->title().toStdString();
        return "nothing";
    }

    TemporaryFolder folder;
    VoiceSettings::Roots roots;
    VoiceController voice;
    std::unique_ptr<VoiceSettings> page;
};

}  // namespace

TEST_F(VoiceSettingsTest, WithNothingStoredShowsCleanAndTheBaseModelToDownload) {
    auto& settings = makePage();
    EXPECT_EQ(settings.mode(), VoiceMode::clean);
    EXPECT_EQ(settings.modeControl()->selectedIndex(), 1);
    EXPECT_EQ(settings.modeRow()->detailLabel()->text(), "Remove filler words, keep every technical term.");
    EXPECT_EQ(settings.modelMenu()->text(), "Base (English, ~145 MB)");
    EXPECT_EQ(status(), "Download");
    EXPECT_FALSE(settings.statusRow()->detailLabel()->isVisibleTo(&settings));
    EXPECT_FALSE(Preferences::value("voiceMode").has_value());
    EXPECT_FALSE(Preferences::value("speechModel").has_value());
}

TEST_F(VoiceSettingsTest, ModesShowTheirLabelsAndDetailsAndAreStoredOnChangeOnly) {
    const std::tuple<VoiceMode, const char*, const char*> modes[] = {
        {VoiceMode::transcribe, "Transcribe", "Insert exactly what was heard."},
        {VoiceMode::clean, "Clean", "Remove filler words, keep every technical term."},
        {VoiceMode::optimize, "Optimize",
         "Clean, then build a local prompt draft. Nothing is sent to a model until you choose Optimize."},
    };
    auto& settings = makePage();
    const auto segments = settings.modeControl()->items();
    ASSERT_EQ(segments.size(), std::size(modes));
    for (std::size_t index = 0; index < std::size(modes); ++index) {
        const auto& [mode, label, detail] = modes[index];
        SCOPED_TRACE(label);
        EXPECT_EQ(segments[index]->text(), label);
        quibo::testing::click(segments[index]);
        EXPECT_EQ(settings.modeRow()->detailLabel()->text(), detail);
        EXPECT_EQ(Preferences::voiceMode(), mode);
    }
    // The mode already chosen saves nothing.
    Preferences::removeValue("voiceMode");
    settings.chooseMode(VoiceMode::optimize);
    EXPECT_FALSE(Preferences::value("voiceMode").has_value());
}

TEST_F(VoiceSettingsTest, TheStatusFollowsTheFoldersFoundWhenThePageWasMade) {
    placeModel(roots.support, raw(SpeechModel::tiny), SpeechModel::tiny);
    placeModel(roots.support, "nested/deeper/" + raw(SpeechModel::small), SpeechModel::small);
    placeModel(*roots.bundled, raw(SpeechModel::small), SpeechModel::small);
    Preferences::setSpeechModel(SpeechModel::tiny);
    auto& settings = makePage();
    EXPECT_EQ(settings.downloaded(), (std::set<SpeechModel>{SpeechModel::tiny, SpeechModel::small}));
    EXPECT_EQ(status(), "Downloaded");

    // The menu lists the three models in order, the selected one with a check mark.
    const auto items = settings.modelMenu()->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Tiny (English, ~75 MB, fastest)");
    EXPECT_EQ(items[2]->text(), "Small (English, ~480 MB, most accurate)");
    EXPECT_FALSE(items[0]->icon().isNull());
    EXPECT_TRUE(items[1]->icon().isNull());

    items[1]->trigger();  // base: not on disk
    EXPECT_EQ(status(), "Download");
    EXPECT_EQ(Preferences::speechModel(), SpeechModel::base);
    // Shipped, and also downloaded: shipped wins.
    items[2]->trigger();
    EXPECT_EQ(settings.modelMenu()->text(), "Small (English, ~480 MB, most accurate)");
    EXPECT_EQ(status(), "Included with app");
    // Back again without looking at the disk: a folder removed meanwhile still shows.
    std::filesystem::remove_all(roots.support / raw(SpeechModel::tiny));
    items[0]->trigger();
    EXPECT_EQ(status(), "Downloaded");
}

TEST_F(VoiceSettingsTest, AFailedDownloadShowsItsTextAndKeepsTheButton) {
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:9", 1);  // nothing listens there
    auto& settings = makePage();
    quibo::testing::click(settings.downloadButton());
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return settings.error().has_value(); }));
    ::unsetenv("HF_ENDPOINT");
    EXPECT_TRUE(settings.statusRow()->detailLabel()->isVisibleTo(&settings));
    EXPECT_EQ(settings.statusRow()->detailLabel()->text().toStdString(), *settings.error());
    EXPECT_EQ(status(), "Download");
    // Choosing another model keeps the text.
    settings.chooseSpeechModel(SpeechModel::tiny);
    EXPECT_EQ(settings.statusRow()->detailLabel()->text().toStdString(), *settings.error());
}

TEST_F(VoiceSettingsTest, ADownloadShowsItsProgressThenMarksTheModelItDownloaded) {
    TemporaryFolder hubFolder;
    const auto repository = hubFolder / SpeechTranscriber::hubRepository;
    std::filesystem::create_directories(repository);
    // The narrowest model whisper.cpp reads, about a megabyte, served slowly keeps the progress on
    // screen long enough to be seen.
    quibo::testing::writeTestWhisperModel(repository / ggmlFileName(SpeechModel::base), {.state = 8, .heads = 2});
    quibo::testing::HubServer hub(hubFolder.path());
    ::setenv("HF_ENDPOINT", hub.endpoint("slow").c_str(), 1);

    auto& settings = makePage();
    quibo::testing::click(settings.downloadButton());
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return voice.downloadProgress() && *voice.downloadProgress() > 0.2; }));
    EXPECT_EQ(status().rfind("progress ", 0), 0u) << status();
    EXPECT_EQ(settings.progress()->percentLabel()->text().toStdString(),
              ProgressDisplay::percentText(*voice.downloadProgress()));
    settings.resize(512, settings.sizeHint().height());
    EXPECT_TRUE(quibo::testing::render(settings).save(QStringLiteral(QUIBO_BINARY_DIR "/settings-voice-download.png")));

    // Another model chosen meanwhile: the download still marks the one it downloaded.
    settings.chooseSpeechModel(SpeechModel::tiny);
    EXPECT_EQ(status().rfind("progress ", 0), 0u) << status();
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return settings.downloaded().count(SpeechModel::base) > 0; }));
    ::unsetenv("HF_ENDPOINT");
    EXPECT_EQ(settings.downloaded(), std::set<SpeechModel>{SpeechModel::base});
    EXPECT_EQ(status(), "Download");
    settings.chooseSpeechModel(SpeechModel::base);
    EXPECT_EQ(status(), "Downloaded");
    EXPECT_EQ(settings.error(), std::nullopt);
}

TEST_F(VoiceSettingsTest, AModelTheEngineRefusedShowsWhyAndIsOfferedForDownload) {
    placeModel(roots.support, raw(SpeechModel::base), SpeechModel::base);
    const auto file = SpeechTranscriber::modelFile(roots.support / raw(SpeechModel::base), SpeechModel::base);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    // Dictation tried it and failed.
    SpeechTranscriber transcriber(
        WhisperEngine::factory(), [&](SpeechModel model) { return SpeechTranscriber::modelFolder(model, roots.support, {}); },
        roots.support);
    auto dictated = transcriber.transcribe(std::vector<float>(16000, 0.1f), SpeechModel::base);
    ASSERT_TRUE(quibo::testing::waitFor(dictated));
    EXPECT_THROW(dictated.waitForFinished(), SpeechEngineError);

    auto& settings = makePage();
    const std::string reason = "The speech model file is damaged. Download the model again in Settings › Voice.";
    EXPECT_EQ(status(), "Download");
    EXPECT_TRUE(settings.statusRow()->detailLabel()->isVisibleTo(&settings));
    EXPECT_EQ(settings.statusRow()->detailLabel()->text().toStdString(), reason);
    settings.resize(512, settings.sizeHint().height());
    EXPECT_TRUE(quibo::testing::render(settings).save(QStringLiteral(QUIBO_BINARY_DIR "/settings-voice-refused.png")));

    TemporaryFolder hubFolder;
    quibo::testing::writeTestWhisperModel(hubFolder / SpeechTranscriber::hubRepository / ggmlFileName(SpeechModel::base));
    quibo::testing::HubServer hub(hubFolder.path());
    ::setenv("HF_ENDPOINT", hub.endpoint("ok").c_str(), 1);
    quibo::testing::click(settings.downloadButton());
    ASSERT_TRUE(quibo::testing::waitUntil([&] { return settings.downloaded().count(SpeechModel::base) > 0; }));
    ::unsetenv("HF_ENDPOINT");
    EXPECT_EQ(status(), "Downloaded");
    EXPECT_FALSE(settings.statusRow()->detailLabel()->isVisibleTo(&settings));
    EXPECT_EQ(SpeechTranscriber::refusal(file), std::nullopt);
}

TEST(VoiceSettingsProgress, PercentagesAreWholeNumbersTruncated) {
    const std::pair<double, const char*> cases[] = {{0, "0%"}, {0.425, "42%"}, {0.999, "99%"}, {1, "100%"}, {1.5, "100%"}};
    for (const auto& [fraction, text] : cases) EXPECT_EQ(ProgressDisplay::percentText(fraction), text) << fraction;
}
