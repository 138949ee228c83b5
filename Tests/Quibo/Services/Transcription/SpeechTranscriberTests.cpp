#include "Services/Transcription/SpeechTranscriber.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace quibo;
namespace fs = std::filesystem;

namespace {

// A folder holding a file that whisper.cpp would start to read: its magic and a few bytes.
fs::path placeModel(const fs::path& folder, SpeechModel model) {
    fs::create_directories(folder);
    std::ofstream(folder / ggmlFileName(model), std::ios::binary) << "lmgg" << std::string(16, '\0');
    return folder;
}

std::string raw(SpeechModel model) { return lumeno::rawValue(model); }

class SpeechModelFolderTest : public ::testing::Test {
protected:
    TemporaryFolder temporary;
    fs::path support = temporary / "support/SpeechModels";
    fs::path resources = temporary / "resources";
    fs::path bundled = resources / "SpeechModels";
};

TEST_F(SpeechModelFolderTest, SupportCopyWinsOverTheShippedOneWhichStillCountsAsShipped) {
    placeModel(bundled / raw(SpeechModel::base), SpeechModel::base);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::base, support, bundled), bundled / raw(SpeechModel::base));

    placeModel(support / raw(SpeechModel::base), SpeechModel::base);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::base, support, bundled), support / raw(SpeechModel::base));
    EXPECT_TRUE(SpeechTranscriber::isBundled(SpeechModel::base, resources));
    EXPECT_FALSE(SpeechTranscriber::isBundled(SpeechModel::tiny, resources));
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::tiny, support, bundled), std::nullopt);
}

TEST_F(SpeechModelFolderTest, NestedDownloadIsFoundButTheDirectChildWins) {
    const auto nested = placeModel(support / "models/argmaxinc/whisperkit-coreml" / raw(SpeechModel::small), SpeechModel::small);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::small, support, std::nullopt), nested);

    const auto direct = placeModel(support / raw(SpeechModel::small), SpeechModel::small);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::small, support, std::nullopt), direct);
}

TEST_F(SpeechModelFolderTest, ShippedModelBelowTheTopIsFoundButNotReportedAsShipped) {
    const auto deep = placeModel(bundled / "extra" / raw(SpeechModel::tiny), SpeechModel::tiny);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::tiny, support, bundled), deep);
    EXPECT_FALSE(SpeechTranscriber::isBundled(SpeechModel::tiny, resources));
}

TEST_F(SpeechModelFolderTest, IncompleteFoldersDoNotCount) {
    const auto folder = support / raw(SpeechModel::base);
    fs::create_directories(folder);
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"empty folder", [] {}},
        {"another model's file", [&] { placeModel(folder, SpeechModel::tiny); }},
        {"download still in progress",
         [&] { std::ofstream(folder / (ggmlFileName(SpeechModel::base) + ".part")) << "lmgg"; }},
        {"wrong magic", [&] { std::ofstream(folder / ggmlFileName(SpeechModel::base)) << "GGUF0000"; }},
        {"file shorter than the magic", [&] { std::ofstream(folder / ggmlFileName(SpeechModel::base)) << "lm"; }},
        {"folder in place of the file", [&] { fs::create_directory(folder / ggmlFileName(SpeechModel::base)); }},
        {"link to a real model file",
         [&] {
             placeModel(temporary / "elsewhere", SpeechModel::base);
             fs::create_symlink(temporary / "elsewhere" / ggmlFileName(SpeechModel::base),
                                folder / ggmlFileName(SpeechModel::base));
         }},
        {"wrong letter case", [&] { placeModel(support / "OpenAI_Whisper-Base.en", SpeechModel::base); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::base, support, std::nullopt), std::nullopt);
        fs::remove_all(folder);
        fs::remove_all(support / "OpenAI_Whisper-Base.en");
        fs::create_directories(folder);
    }
}

TEST_F(SpeechModelFolderTest, MissingRootsAndNoResourcesFolderYieldNothing) {
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::base, temporary / "absent", temporary / "also absent"),
              std::nullopt);
    placeModel(bundled / raw(SpeechModel::base), SpeechModel::base);
    for (SpeechModel model : lumeno::allCases<SpeechModel>()) {
        SCOPED_TRACE(raw(model));
        EXPECT_FALSE(SpeechTranscriber::isBundled(model, std::nullopt));
        EXPECT_EQ(SpeechTranscriber::modelFolder(model, support, std::nullopt), std::nullopt);
    }
}

TEST_F(SpeechModelFolderTest, ProgramRootsFollowTheSupportFolder) {
    setenv("LUMENO_SUPPORT_DIR", (temporary / "support").c_str(), 1);
    EXPECT_EQ(SpeechTranscriber::supportRoot(), support);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::base), std::nullopt);
    placeModel(support / "nested" / raw(SpeechModel::base), SpeechModel::base);
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::base), support / "nested" / raw(SpeechModel::base));
    unsetenv("LUMENO_SUPPORT_DIR");
}

}  // namespace
