#include "ViewModels/Preferences.hpp"

#include "ScopedEnvironment.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>
#include <ctime>

using namespace quibo;
using lumeno::PromptMode;
using lumeno::PromptTechnique;
using nlohmann::json;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { Preferences::setFilePath(file()); }
    void TearDown() override { Preferences::setFilePath(std::nullopt); }

    std::filesystem::path file() const { return folder / "Quibo" / "preferences.json"; }

    void writeFile(const std::string& text) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::string readFile(const std::filesystem::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
    json stored() const { return json::parse(readFile(file())); }

    std::vector<std::filesystem::path> asideFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().starts_with("preferences.json.corrupt-")) found.push_back(entry.path());
        return found;
    }

    static json data(const std::string& bytes) {
        return {{"@data", QByteArray::fromStdString(bytes).toBase64().toStdString()}};
    }

    TemporaryFolder folder;
};

void expectDefaults() {
    EXPECT_EQ(Preferences::mode(), PromptMode::auto_);
    EXPECT_TRUE(Preferences::customTechniques().empty());
    EXPECT_EQ(Preferences::lastWorkspaceID(), std::nullopt);
    EXPECT_EQ(Preferences::iterationLimit(), 3);
    EXPECT_TRUE(Preferences::askForMissingInformation());
    EXPECT_FALSE(Preferences::completionNotificationsEnabled());
    EXPECT_TRUE(Preferences::collapseOnFocusLoss());
    EXPECT_EQ(Preferences::voiceMode(), VoiceMode::clean);
    EXPECT_EQ(Preferences::speechModel(), SpeechModel::base);
    EXPECT_EQ(Preferences::agentID(), "claude-code");
    EXPECT_EQ(Preferences::nodePath(), "");
    EXPECT_EQ(Preferences::shortcut(Preferences::toggleShortcutKey), std::nullopt);
    EXPECT_EQ(Preferences::shortcut(Preferences::pushToTalkShortcutKey), std::nullopt);
}

TEST(VoiceModeTest, RawValuesAreExactAndInOrder) {
    EXPECT_EQ(lumeno::allCases<VoiceMode>(), (std::vector{VoiceMode::transcribe, VoiceMode::clean, VoiceMode::optimize}));
    EXPECT_EQ(lumeno::rawValue(VoiceMode::transcribe), "Transcribe");
    EXPECT_EQ(lumeno::rawValue(VoiceMode::optimize), "Optimize");
    EXPECT_EQ(lumeno::fromRawValue<VoiceMode>("Clean"), VoiceMode::clean);
    EXPECT_EQ(lumeno::fromRawValue<VoiceMode>("clean"), std::nullopt);
}

TEST_F(PreferencesTest, MissingOrEmptyFileReadsAsDefaultsAndIsNotCreated) {
    expectDefaults();
    EXPECT_FALSE(std::filesystem::exists(file()));

    for (const std::string empty : {"{}", ""}) {
        writeFile(empty);
        expectDefaults();
        EXPECT_EQ(readFile(file()), empty);
        EXPECT_TRUE(asideFiles().empty());
    }
}

TEST_F(PreferencesTest, ValuesOfAnotherTypeOrUnknownTextReadAsDefaults) {
    struct Case {
        const char* stored;  // the file's whole text
        std::function<void()> expect;
    };
    const Case cases[] = {
        {R"({"iterationLimit": "7"})", [] { EXPECT_EQ(Preferences::iterationLimit(), 3); }},
        {R"({"iterationLimit": 7.5})", [] { EXPECT_EQ(Preferences::iterationLimit(), 3); }},
        {R"({"iterationLimit": 1e10})", [] { EXPECT_EQ(Preferences::iterationLimit(), 3); }},
        {R"({"iterationLimit": true})", [] { EXPECT_EQ(Preferences::iterationLimit(), 3); }},
        {R"({"iterationLimit": 10000000000})", [] { EXPECT_EQ(Preferences::iterationLimit(), 3); }},
        {R"({"iterationLimit": 0})", [] { EXPECT_EQ(Preferences::iterationLimit(), 0); }},
        {R"({"iterationLimit": 50})", [] { EXPECT_EQ(Preferences::iterationLimit(), 50); }},
        {R"({"askForMissingInformation": 0})", [] { EXPECT_TRUE(Preferences::askForMissingInformation()); }},
        {R"({"askForMissingInformation": false})", [] { EXPECT_FALSE(Preferences::askForMissingInformation()); }},
        {R"({"collapseOnFocusLoss": "false"})", [] { EXPECT_TRUE(Preferences::collapseOnFocusLoss()); }},
        {R"({"completionNotificationsEnabled": 1})",
         [] { EXPECT_FALSE(Preferences::completionNotificationsEnabled()); }},
        {R"({"completionNotificationsEnabled": true})",
         [] { EXPECT_TRUE(Preferences::completionNotificationsEnabled()); }},
        {R"({"customTechniques": ["Zero-shot", "Zero-shot", "No such technique"]})",
         [] { EXPECT_EQ(Preferences::customTechniques(), std::set{PromptTechnique::zeroShot}); }},
        {R"({"customTechniques": "Zero-shot"})", [] { EXPECT_TRUE(Preferences::customTechniques().empty()); }},
        {R"({"customTechniques": ["Zero-shot", 3]})", [] { EXPECT_TRUE(Preferences::customTechniques().empty()); }},
        {R"({"promptMode": "custom"})", [] { EXPECT_EQ(Preferences::mode(), PromptMode::auto_); }},
        {R"({"promptMode": "Custom"})", [] { EXPECT_EQ(Preferences::mode(), PromptMode::custom); }},
        {R"({"voiceMode": "transcribe"})", [] { EXPECT_EQ(Preferences::voiceMode(), VoiceMode::clean); }},
        {R"({"voiceMode": "Transcribe"})", [] { EXPECT_EQ(Preferences::voiceMode(), VoiceMode::transcribe); }},
        {R"({"speechModel": "tiny"})", [] { EXPECT_EQ(Preferences::speechModel(), SpeechModel::base); }},
        {R"({"speechModel": "OPENAI_WHISPER-TINY.EN"})",
         [] { EXPECT_EQ(Preferences::speechModel(), SpeechModel::base); }},
        {R"({"speechModel": "openai_whisper-small.en"})",
         [] { EXPECT_EQ(Preferences::speechModel(), SpeechModel::small); }},
        {R"({"nodePath": " "})", [] { EXPECT_EQ(Preferences::nodePath(), " "); }},
        {R"({"nodePath": 5})", [] { EXPECT_EQ(Preferences::nodePath(), ""); }},
        {R"({"agentID": "my-own-agent"})", [] { EXPECT_EQ(Preferences::agentID(), "my-own-agent"); }},
        {R"({"agentID": null})", [] { EXPECT_EQ(Preferences::agentID(), "claude-code"); }},
        {R"({"lastWorkspaceID": "not a UUID"})", [] { EXPECT_EQ(Preferences::lastWorkspaceID(), "not a UUID"); }},
        {R"({"lastWorkspaceID": 12})", [] { EXPECT_EQ(Preferences::lastWorkspaceID(), std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        writeFile(c.stored);
        c.expect();
        EXPECT_EQ(readFile(file()), c.stored) << "a read never writes the default back";
    }
}

// JSON has one kind of number: a whole one reads as itself however it is written, so that a
// value a person wrote as 1e1 or 5.0 can be changed and read back.
TEST_F(PreferencesTest, AWholeNumberInAnyFormIsReadAndCanBeChanged) {
    struct Case {
        const char* stored;
        int read;
    };
    const Case cases[] = {{"1e1", 10}, {"5.0", 5}, {"7.0", 7}, {"0.7e1", 7}, {"-0.0", 0}, {"5E0", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        writeFile(std::string(R"({"iterationLimit": )") + c.stored + "}");
        EXPECT_EQ(Preferences::iterationLimit(), c.read);
        Preferences::setIterationLimit(c.read);
        EXPECT_EQ(Preferences::iterationLimit(), c.read);
        Preferences::setIterationLimit(4);
        EXPECT_EQ(Preferences::iterationLimit(), 4);
        EXPECT_EQ(stored()["iterationLimit"], json(4));
    }
}

TEST_F(PreferencesTest, WritesStoreEachKeyInItsOwnTypeAndKeepTheOtherKeys) {
    writeFile(R"({"iterationLimit": "7", "somebodyElse": [1, 2]})");

    Preferences::setMode(PromptMode::advanced);
    Preferences::setCustomTechniques({PromptTechnique::acceptanceCriteria, PromptTechnique::zeroShot});
    Preferences::setLastWorkspaceID("0F7E3C1A-9B2D-4E5F-8A6B-1C2D3E4F5A6B");
    Preferences::setAskForMissingInformation(false);
    Preferences::setCompletionNotificationsEnabled(true);
    Preferences::setCollapseOnFocusLoss(false);
    Preferences::setVoiceMode(VoiceMode::optimize);
    Preferences::setSpeechModel(SpeechModel::tiny);
    Preferences::setAgentID("codex");
    Preferences::setNodePath(" /opt/node/bin/node ");

    EXPECT_EQ(stored(), json::parse(R"({
        "iterationLimit": "7", "somebodyElse": [1, 2],
        "promptMode": "Advanced",
        "customTechniques": ["Zero-shot", "Acceptance criteria"],
        "lastWorkspaceID": "0F7E3C1A-9B2D-4E5F-8A6B-1C2D3E4F5A6B",
        "askForMissingInformation": false,
        "completionNotificationsEnabled": true,
        "collapseOnFocusLoss": false,
        "voiceMode": "Optimize",
        "speechModel": "openai_whisper-tiny.en",
        "agentID": "codex",
        "nodePath": " /opt/node/bin/node "
    })"));

    Preferences::setIterationLimit(5);
    EXPECT_EQ(stored()["iterationLimit"], json(5));
    EXPECT_EQ(Preferences::iterationLimit(), 5);
    EXPECT_EQ(Preferences::mode(), PromptMode::advanced);
    EXPECT_EQ(Preferences::customTechniques(), (std::set{PromptTechnique::zeroShot, PromptTechnique::acceptanceCriteria}));
    EXPECT_EQ(Preferences::voiceMode(), VoiceMode::optimize);
    EXPECT_EQ(Preferences::speechModel(), SpeechModel::tiny);

    Preferences::setLastWorkspaceID(std::nullopt);
    EXPECT_FALSE(stored().contains("lastWorkspaceID"));
    EXPECT_EQ(Preferences::lastWorkspaceID(), std::nullopt);
}

TEST_F(PreferencesTest, ShortcutIsStoredAsDataHoldingItsJsonForm) {
    Preferences::setShortcut({40, 0x1B00}, Preferences::toggleShortcutKey);

    EXPECT_EQ(stored()[Preferences::toggleShortcutKey], data(R"({"keyCode":40,"modifiers":6912})"));
    EXPECT_EQ(Preferences::shortcut(Preferences::toggleShortcutKey), (Shortcut{40, 0x1B00}));
    EXPECT_EQ(Preferences::shortcut(Preferences::pushToTalkShortcutKey), std::nullopt);
}

TEST_F(PreferencesTest, UndecodableShortcutReadsAsNone) {
    const std::pair<const char*, json> cases[] = {
        {"a string", "eyJrZXlDb2RlIjo0OSwibW9kaWZpZXJzIjo2MTQ0fQ=="},
        {"the object itself instead of data", json{{"keyCode", 49}, {"modifiers", 6144}}},
        {"not base64", json{{"@data", "not base64!"}}},
        {"data that is not JSON", data("Control-Option-Space")},
        {"a member missing", data(R"({"keyCode":49})")},
        {"a negative key code", data(R"({"keyCode":-1,"modifiers":6144})")},
        {"modifiers over 32 bits", data(R"({"keyCode":49,"modifiers":4294967296})")},
        {"a fractional key code", data(R"({"keyCode":49.5,"modifiers":6144})")},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        Preferences::setValue(Preferences::pushToTalkShortcutKey, value);
        EXPECT_EQ(Preferences::shortcut(Preferences::pushToTalkShortcutKey), std::nullopt);
    }
}

TEST_F(PreferencesTest, FileThatIsNoJsonObjectIsKeptAsideOnceAndDefaultsAreRead) {
    for (const std::string text : {"{\"promptMode\": \"Basic\",", "[\"promptMode\", \"Basic\"]"}) {
        SCOPED_TRACE(text);
        writeFile(text);
        expectDefaults();
        EXPECT_FALSE(std::filesystem::exists(file()));
    }

    // Both were kept, the second beside the first even within the same second.
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 2u);
    std::set<std::string> keptTexts{readFile(aside[0]), readFile(aside[1])};
    EXPECT_EQ(keptTexts, (std::set<std::string>{"{\"promptMode\": \"Basic\",", "[\"promptMode\", \"Basic\"]"}));

    // A write starts a new file; the kept ones stay.
    Preferences::setMode(PromptMode::custom);
    EXPECT_EQ(stored(), json::parse(R"({"promptMode": "Custom"})"));
    EXPECT_EQ(asideFiles().size(), 2u);
}

TEST_F(PreferencesTest, FileNestedOrSizedPastTheBoundsIsKeptAsideWithoutACrash) {
    const auto nested = [](int lists) {
        return "{\"promptMode\": \"Basic\", \"x\": " + std::string(lists, '[') + std::string(lists, ']') + "}";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"100,000 levels deep", nested(100000)},
        {"one level past the bound", nested(64)},
        {"larger than 1 MiB", "{\"promptMode\": \"Basic\", \"padding\": \"" + std::string(1 << 20, 'x') + "\"}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        writeFile(text);
        expectDefaults();
        EXPECT_FALSE(std::filesystem::exists(file()));
        const auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(readFile(aside[0]) == text) << "the file was not kept as it was";
        std::filesystem::remove(aside[0]);

        Preferences::setMode(PromptMode::custom);
        EXPECT_EQ(stored(), json::parse(R"({"promptMode": "Custom"})"));
    }
}

TEST_F(PreferencesTest, OtherKeysWithinTheBoundsAreKeptAndTheFileGrowsOnlyWithItsContent) {
    // Nested as deep as the bound allows, the file's own object being the first level.
    const std::string others = std::string(63, '[') + "1" + std::string(63, ']');
    const std::string text = "{\"elsewhere\": " + others + ", \"promptMode\": \"Basic\"}";
    writeFile(text);
    EXPECT_EQ(Preferences::mode(), PromptMode::basic);

    Preferences::setIterationLimit(5);
    EXPECT_EQ(stored()["elsewhere"], json::parse(others));
    EXPECT_EQ(stored()["iterationLimit"], json(5));
    EXPECT_LT(readFile(file()).size(), text.size() + 64);
    EXPECT_TRUE(asideFiles().empty());
}

// The values no writer changed are written back as the file had them: a number read as a
// double (1e5) would otherwise come back longer (100000.0), and a file of numbers would double.
// A change that would take the file past the reader's bound is refused and said so: written, it
// would be moved aside at the next read, with every setting in it.
TEST_F(PreferencesTest, ASaveNeverWritesWhatTheReaderWouldRefuse) {
    writeFile("{\"elsewhere\": [1e5, 2.50, -0, 1E-7, {\"a\" : \"\\u00e9\"}], \"promptMode\": \"Basic\"}");
    Preferences::setIterationLimit(5);
    const std::string saved = readFile(file());
    EXPECT_NE(saved.find(R"([1e5, 2.50, -0, 1E-7, {"a" : "\u00e9"}])"), std::string::npos) << saved;
    EXPECT_EQ(stored()["iterationLimit"], json(5));
    Preferences::setIterationLimit(6);
    EXPECT_EQ(readFile(file()).size(), saved.size()) << "the file grew with a change of the same size";

    // Exactly as large as the reader takes, as another program may leave it.
    std::string text = "{\"promptMode\":\"Basic\",\"padding\":\"\"}";
    text.insert(text.size() - 2, std::string((1 << 20) - text.size(), 'x'));
    ASSERT_EQ(text.size(), std::size_t(1) << 20);
    writeFile(text);
    EXPECT_EQ(Preferences::mode(), PromptMode::basic);

    static std::vector<QString> warnings;
    warnings.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings.push_back(message); });
    Preferences::setIterationLimit(5);
    qInstallMessageHandler(previous);

    EXPECT_TRUE(readFile(file()) == text) << "the file was changed";
    EXPECT_EQ(Preferences::mode(), PromptMode::basic);
    EXPECT_EQ(Preferences::iterationLimit(), 3);
    EXPECT_TRUE(asideFiles().empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].toStdString(),
              "Quibo could not save its preferences to " + file().string() + ": the file would be larger than 1 MiB.");
}

namespace {

// Bytes this process has read through read() and its kin, from any file.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return 0;
}

void setModified(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST_F(PreferencesTest, FileIsReadOncePerChangeAndEveryChangeIsSeen) {
    // A large file, last changed an hour ago.
    const std::string text = "{\"iterationLimit\": 3, \"padding\": \"" + std::string(600 * 1024, 'x') + "\"}";
    writeFile(text);
    const std::int64_t anHourAgo = ::time(nullptr) - 3600;
    setModified(file(), anHourAgo, 100'000'000);

    const auto before = bytesReadSoFar();
    for (int screen = 0; screen < 50; ++screen) {
        EXPECT_EQ(Preferences::iterationLimit(), 3);
        EXPECT_EQ(Preferences::mode(), PromptMode::auto_);
        EXPECT_TRUE(Preferences::askForMissingInformation());
    }
    EXPECT_LT(bytesReadSoFar() - before, 2 * text.size()) << "the file was read for every setting";

    auto rewriteLimitInPlace = [&](char digit) {
        std::fstream in(file(), std::ios::in | std::ios::out | std::ios::binary);
        in.seekp(static_cast<std::streamoff>(text.find('3')));
        in.put(digit);
    };
    // Changed in place within the same second, size and inode kept.
    rewriteLimitInPlace('7');
    setModified(file(), anHourAgo, 200'000'000);
    EXPECT_EQ(Preferences::iterationLimit(), 7);

    // Replaced by another file of the same size and the same time.
    std::string replacement = text;
    replacement[text.find('3')] = '8';
    std::ofstream(file().string() + ".new", std::ios::binary) << replacement;
    std::filesystem::rename(file().string() + ".new", file());
    setModified(file(), anHourAgo, 200'000'000);
    EXPECT_EQ(Preferences::iterationLimit(), 8);

    // Changed again and again faster than the file's clock ticks: nothing tells the versions
    // apart but their bytes.
    for (const char digit : {'4', '5', '6', '9'}) {
        rewriteLimitInPlace(digit);
        EXPECT_EQ(Preferences::iterationLimit(), digit - '0');
    }
}

TEST_F(PreferencesTest, FileThatCannotBeReadIsNeverReplaced) {
    // A folder where the file belongs cannot be read by anyone, root included.
    std::filesystem::create_directories(file());
    std::ofstream(file() / "keep") << "the user's";

    expectDefaults();
    Preferences::setMode(PromptMode::basic);
    Preferences::removeValue("promptMode");

    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_EQ(readFile(file() / "keep"), "the user's");
    EXPECT_EQ(Preferences::mode(), PromptMode::auto_);
}

TEST_F(PreferencesTest, DefaultPathFollowsTheConfigurationFolder) {
    Preferences::setFilePath(std::nullopt);
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> restore = savedConfig ? std::optional<std::string>(savedConfig) : std::nullopt;
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";

    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    EXPECT_EQ(Preferences::filePath(), folder / "config" / "Quibo" / "preferences.json");
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Preferences::filePath(), std::filesystem::path(home) / ".config" / "Quibo" / "preferences.json");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Preferences::filePath(), std::filesystem::path(home) / ".config" / "Quibo" / "preferences.json");
    {
        // A relative home counts as none, as an empty one does: the user database's home is used.
        const std::filesystem::path own = ::getpwuid(::getuid())->pw_dir;
        quibo::testing::ScopedEnvironment relative({{"HOME", "relhome"}});
        EXPECT_EQ(Preferences::filePath(), own / ".config" / "Quibo" / "preferences.json");
    }

    Preferences::setFilePath(folder / "elsewhere.json");
    EXPECT_EQ(Preferences::filePath(), folder / "elsewhere.json");

    if (restore) setenv("XDG_CONFIG_HOME", restore->c_str(), 1);
}

}  // namespace
