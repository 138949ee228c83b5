#include "Services/Transcription/SpeechTranscriber.hpp"

#include "EventLoopWaiting.hpp"
#include "HubServer.hpp"
#include "Services/HubDownload.hpp"
#include "Services/Transcription/WhisperEngine.hpp"
#include "TemporaryFolder.hpp"
#include "TestWhisperModel.hpp"
#include "Text/Text.hpp"

#include <QProcess>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <mutex>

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

// MARK: - Transcription

// Speech-like sound made by sox, as the 16 kHz mono float samples the recorder hands over.
std::vector<float> soundSamples(const TemporaryFolder& folder, const char* seconds) {
    const auto wav = folder / "sound.wav", raw = folder / "sound.raw";
    QProcess sox;
    sox.start("sox", {"-D", "-n", "-r", "16000", "-c", "1", "-b", "16", QString::fromStdString(wav.string()), "synth",
                      seconds, "sine", "200-2000", "vol", "0.3"});
    EXPECT_TRUE(sox.waitForFinished(60000));
    sox.start("sox", {QString::fromStdString(wav.string()), "-t", "raw", "-e", "float", "-b", "32",
                      QString::fromStdString(raw.string())});
    EXPECT_TRUE(sox.waitForFinished(60000));
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples(fs::file_size(raw) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

template <typename T>
T result(QFuture<T> future) {
    EXPECT_TRUE(quibo::testing::waitFor(future));
    return future.result();
}

std::string failure(QFuture<std::string> future) {
    EXPECT_TRUE(quibo::testing::waitFor(future));
    try {
        future.waitForFinished();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// The real engine, counted: which model files it was made from, in order.
class TranscriberTest : public ::testing::Test {
protected:
    TranscriberTest() {
        for (auto model : {SpeechModel::base, SpeechModel::tiny})
            quibo::testing::writeTestWhisperModel(SpeechTranscriber::modelFile(support / raw(model), model));
    }

    SpeechTranscriber makeTranscriber() {
        return SpeechTranscriber(
            [this](const fs::path& file) -> std::unique_ptr<SpeechEngine> {
                made.push_back(file.filename().string());
                return std::make_unique<WhisperEngine>(file);
            },
            [this](SpeechModel model) {
                ++lookups;
                return SpeechTranscriber::modelFolder(model, support, std::nullopt);
            },
            support);
    }

    TemporaryFolder temporary;
    fs::path support = temporary / "SpeechModels";
    std::vector<std::string> made;
    int lookups = 0;
};

TEST_F(TranscriberTest, RealEngineTranscribesASoundIntoCleanText) {
    // The test model answers every sound with its planted words, tag included.
    WhisperEngine engine(SpeechTranscriber::modelFile(support / raw(SpeechModel::base), SpeechModel::base));
    EXPECT_EQ(engine.transcribe(soundSamples(temporary, "1")), std::vector<std::string>{" Fix the[BLANK_AUDIO] login"});

    auto transcriber = makeTranscriber();
    EXPECT_EQ(result(transcriber.transcribe(soundSamples(temporary, "0.2"), SpeechModel::base)), "Fix the login");
}

TEST_F(TranscriberTest, ATenthOfASecondOrLessNeverReachesTheDisk) {
    fs::remove_all(support);
    auto transcriber = makeTranscriber();
    EXPECT_EQ(result(transcriber.transcribe(std::vector<float>(1600, 0.1f), SpeechModel::base)), "");
    EXPECT_EQ(result(transcriber.transcribe({}, SpeechModel::base)), "");
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(failure(transcriber.transcribe(std::vector<float>(1601, 0.1f), SpeechModel::base)),
              "Download a speech model in Settings › Voice before dictating.");
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(made.empty());
}

TEST_F(TranscriberTest, OneEngineIsKeptPerModelAndAFailedLoadKeepsTheOldOne) {
    auto transcriber = makeTranscriber();
    const auto samples = soundSamples(temporary, "1");
    result(transcriber.transcribe(samples, SpeechModel::base));
    fs::remove_all(support / raw(SpeechModel::base));
    result(transcriber.transcribe(samples, SpeechModel::base));  // the folder is gone: no disk
    EXPECT_EQ(made, std::vector<std::string>{"ggml-base.en.bin"});
    EXPECT_EQ(lookups, 1);

    result(transcriber.transcribe(samples, SpeechModel::tiny));
    EXPECT_EQ(made.back(), "ggml-tiny.en.bin");

    // A damaged small model: readable error, and the tiny engine stays in use.
    const auto small = SpeechTranscriber::modelFile(support / raw(SpeechModel::small), SpeechModel::small);
    quibo::testing::writeTestWhisperModel(small);
    fs::resize_file(small, fs::file_size(small) / 2);
    EXPECT_EQ(failure(transcriber.transcribe(samples, SpeechModel::small)),
              "The speech model file is damaged. Download the model again in Settings › Voice.");
    const auto madeBefore = made.size();
    result(transcriber.transcribe(samples, SpeechModel::tiny));
    EXPECT_EQ(made.size(), madeBefore);

    // Back to base: its folder is gone now, so it must be looked up and is missing.
    EXPECT_EQ(failure(transcriber.transcribe(samples, SpeechModel::base)),
              "Download a speech model in Settings › Voice before dictating.");
}

TEST_F(TranscriberTest, TagsAndSpecialTokensAreRemoved) {
    struct Case {
        std::vector<std::string> texts;
        const char* text;
    };
    const Case cases[] = {
        {{"[BLANK_AUDIO]"}, ""},
        {{" [MUSIC PLAYING] ", "<|endoftext|>", "\n"}, ""},
        {{" Hello", "world."}, "Hello world."},
        {{" Fix<|en|> the [_BEG_]login"}, "Fix the login"},
        {{"[Music] keeps lower case", "[_TT_12]"}, "[Music] keeps lower case [_TT_12]"},
        {{"a | b", "<||>"}, "a | b <||>"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SpeechTranscriber::cleanText(c.texts), c.text);
    }
}

TEST_F(TranscriberTest, MissingOrDamagedModelFilesGiveReadableErrors) {
    const auto good = SpeechTranscriber::modelFile(support / raw(SpeechModel::base), SpeechModel::base);
    const auto bad = temporary / "bad.bin";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* error;
    };
    const char* damaged = "The speech model file is damaged. Download the model again in Settings › Voice.";
    auto patch = [&](std::streamoff at, std::int32_t value) {
        fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
        std::fstream file(bad, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(at);
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(bad); }, "The speech model file is missing. Download the model again in Settings › Voice."},
        {"not whisper.cpp's", [&] { std::ofstream(bad) << "GGUF and more"; },
         "The speech model file is not a whisper.cpp model. Download the model again in Settings › Voice."},
        {"only the magic", [&] { std::ofstream(bad) << "lmgg"; }, damaged},
        {"truncated weights",
         [&] {
             fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
             fs::resize_file(bad, fs::file_size(good) - 100);
         },
         damaged},
        {"trailing bytes",
         [&] {
             fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
             std::ofstream(bad, std::ios::app) << "xx";
         },
         damaged},
        {"absurd width", [&] { patch(12, 1 << 24); }, damaged},
        {"vocabulary size of another model family", [&] { patch(4, 151936); }, damaged},
        {"text width unlike the audio width", [&] { patch(28, 32); }, damaged},
        {"a tensor that is not there", [&] { patch(12, 128); }, damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        try {
            WhisperEngine engine(bad);
            ADD_FAILURE() << "loaded";
        } catch (const SpeechEngineError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST_F(TranscriberTest, EveryHeaderFieldOutsideWhatWhisperAcceptsIsARefusalNotACrash) {
    // The header: magic, then eleven numbers, then the mel filters' two sizes. whisper.cpp
    // aborts the process on a weight type it does not know, and trusts the rest.
    enum Field { vocabulary = 4, audioContext = 8, audioWidth = 12, audioHeads = 16, audioLayers = 20, textContext = 24,
                 textWidth = 28, textHeads = 32, textLayers = 36, mels = 40, weightType = 44, filterMels = 48,
                 filterBins = 52 };
    const auto good = SpeechTranscriber::modelFile(support / raw(SpeechModel::base), SpeechModel::base);
    const auto bad = temporary / "bad.bin";
    auto withField = [&](Field field, std::int32_t value) {
        fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
        std::fstream file(bad, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(field);
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // The weight type's thousands are the quantization format's version: 2 is this build's.
    const std::pair<Field, std::vector<std::int32_t>> refused[] = {
        {vocabulary, {0, -1, 51863, 51867}},
        {audioContext, {0, -1, 1499, 1501}},
        {audioWidth, {0, 60, 1281}},  // 60 is no multiple of the two heads' width
        {audioHeads, {0, 3, 65}},
        {audioLayers, {0, 33}},
        {textContext, {0, 447, 449}},
        {textWidth, {0, 32, 1 << 24}},
        {textHeads, {0, 3, 65}},
        {textLayers, {0, 33}},
        {mels, {0, 79, 81, 128}},  // 128 is whisper.cpp's other count, but not this file's filters'
        {weightType, {-1, 4, 5, 6, 29, 30, 999, -1000, 1004, 1005, 2006, 2029, 3001, 1 << 20, INT32_MIN, INT32_MAX}},
        {filterMels, {0, 79, 81}},
        {filterBins, {0, 200, 202, 4096}},
    };
    for (const auto& [field, values] : refused)
        for (const std::int32_t value : values) {
            SCOPED_TRACE("field at " + std::to_string(field) + " = " + std::to_string(value));
            withField(field, value);
            try {
                WhisperEngine engine(bad);
                ADD_FAILURE() << "loaded";
            } catch (const SpeechEngineError& error) {
                EXPECT_STREQ(error.what(), "The speech model file is damaged. Download the model again in Settings › Voice.");
            }
        }

    // 16-bit weights, written with or without a quantization version this build reads.
    for (const std::int32_t type : {1, 1001, 2001}) {
        SCOPED_TRACE(type);
        withField(weightType, type);
        EXPECT_NO_THROW(WhisperEngine engine(bad));
    }
}

TEST_F(TranscriberTest, DownloadPutsTheModelWhereTheLookUpFindsIt) {
    TemporaryFolder hubFolder;
    quibo::testing::writeTestWhisperModel(hubFolder / "ggerganov/whisper.cpp/ggml-small.en.bin");
    quibo::testing::HubServer hub(hubFolder.path());
    auto transcriber = makeTranscriber();
    std::mutex lock;
    std::vector<double> progress;
    auto record = [&](double fraction) {
        std::lock_guard guard(lock);
        progress.push_back(fraction);
    };

    // A wrong checksum; half the file from a server that gives no size, which only the file's
    // own structure shows.
    for (const char* mode : {"badsha", "halfplain"}) {
        SCOPED_TRACE(mode);
        setenv("HF_ENDPOINT", hub.endpoint(mode).c_str(), 1);
        auto refused = transcriber.download(SpeechModel::small, record);
        ASSERT_TRUE(quibo::testing::waitFor(refused));
        EXPECT_THROW(refused.waitForFinished(), DownloadError);
        EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::small, support, std::nullopt), std::nullopt);
        EXPECT_FALSE(fs::exists(SpeechTranscriber::modelFile(support / raw(SpeechModel::small), SpeechModel::small)));
    }

    setenv("HF_ENDPOINT", hub.endpoint("ok").c_str(), 1);
    progress.clear();
    const auto folder = result(transcriber.download(SpeechModel::small, record));
    unsetenv("HF_ENDPOINT");
    EXPECT_EQ(folder, support / raw(SpeechModel::small));
    EXPECT_EQ(SpeechTranscriber::modelFolder(SpeechModel::small, support, std::nullopt), folder);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(hub.requests().back().rfind("ok ggerganov/whisper.cpp/ggml-small.en.bin", 0), 0u);
}

}  // namespace
