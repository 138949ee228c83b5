#include "Workspace/AppPaths.hpp"

#include "ScopedEnvironment.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

using namespace lumeno;
using quibo::testing::ScopedEnvironment;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << contents;
}

}  // namespace

TEST(AppPathsTests, EnvironmentOverrideNamesEveryFolderAndCreatesNone) {
    TemporaryFolder folder;
    const fs::path support = folder / "support";
    writeFile(folder / "Lumeno" / "keep", "x");  // never moved on this path
    ASSERT_EQ(setenv("LUMENO_SUPPORT_DIR", support.c_str(), 1), 0);

    const UUID id = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(AppPaths::supportDirectory(), support);
    EXPECT_EQ(AppPaths::workspaceDirectory(id), support / "Workspaces" / "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(AppPaths::speechModelsDirectory(), support / "SpeechModels");
    EXPECT_EQ(AppPaths::modelsDirectory(), support / "Models");
    EXPECT_EQ(AppPaths::modelDirectory("ggml-org/Qwen3-4B-GGUF"), support / "Models" / "models" / "ggml-org" / "Qwen3-4B-GGUF");
    EXPECT_FALSE(fs::exists(support));
    EXPECT_TRUE(fs::exists(folder / "Lumeno" / "keep"));

    // A relative value is taken from the current folder at the time of use.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    ASSERT_EQ(setenv("LUMENO_SUPPORT_DIR", "relative", 1), 0);
    EXPECT_EQ(AppPaths::supportDirectory(), folder / "relative");
    fs::current_path(before);
    unsetenv("LUMENO_SUPPORT_DIR");
}

TEST(AppPathsTests, ModelIdsThatCouldLeaveTheModelsFolderAreRefused) {
    for (const char* id : {"", "/etc", "a/../../b", "..", "a//b", "./a", "a/"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(AppPaths::modelDirectory(id), std::invalid_argument);
    }
}

TEST(AppPathsTests, LegacyFolderIsMovedOnceAndOnlyWhenNothingHoldsTheCurrentName) {
    enum Present { nothing, legacyFolder, bothFolders, currentIsAFile };
    struct Case {
        const char* name;
        Present present;
        bool refuseMove;
        const char* expected;  // folder name returned
        bool legacyKept;
    };
    const Case cases[] = {
        {"neither present", nothing, false, "Quibo", false},
        {"only legacy", legacyFolder, false, "Quibo", false},
        {"both present", bothFolders, false, "Quibo", true},
        {"a file named Quibo", currentIsAFile, false, "Quibo", true},
        {"move refused", legacyFolder, true, "Lumeno", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder base;
        if (c.present != nothing) writeFile(base / "Lumeno" / "lumeno.sqlite", "legacy");
        if (c.present == bothFolders) writeFile(base / "Quibo" / "lumeno.sqlite", "current");
        if (c.present == currentIsAFile) writeFile(base / "Quibo", "a file");
        auto refuse = [](const fs::path& from, const fs::path& to) {
            throw fs::filesystem_error("refused", from, to, std::make_error_code(std::errc::permission_denied));
        };

        const fs::path chosen = c.refuseMove ? AppPaths::supportDirectory(base.path(), refuse)
                                             : AppPaths::supportDirectory(base.path());
        EXPECT_EQ(chosen, base / c.expected);
        EXPECT_EQ(fs::exists(base / "Lumeno" / "lumeno.sqlite"), c.legacyKept);
        if (c.present == legacyFolder && !c.refuseMove) {
            std::ifstream moved(base / "Quibo" / "lumeno.sqlite");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "legacy");
        }
        if (c.present == nothing) {
            EXPECT_FALSE(fs::exists(chosen));  // not created here
        }
        if (c.present == currentIsAFile) {
            EXPECT_TRUE(fs::is_regular_file(chosen));
        }
    }
}

// The one test in this file that reaches the once-chosen default folder: under ctest each test
// runs in a process of its own.
TEST(AppPathsTests, DefaultFolderIsChosenOnceUnderTheDataHomeAndEmptyOverrideIsIgnored) {
    TemporaryFolder dataHome;
    writeFile(dataHome / "Lumeno" / "lumeno.sqlite", "legacy");
    ASSERT_EQ(setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1), 0);
    // An empty override counts as unset, so the database never lands in the current folder.
    ASSERT_EQ(setenv("LUMENO_SUPPORT_DIR", "", 1), 0);

    EXPECT_EQ(AppPaths::supportDirectory(), dataHome / "Quibo");
    EXPECT_TRUE(fs::exists(dataHome / "Quibo" / "lumeno.sqlite"));
    EXPECT_FALSE(fs::exists(dataHome / "Lumeno"));

    // Chosen once: a later change of the data home does not move it.
    TemporaryFolder other;
    ASSERT_EQ(setenv("XDG_DATA_HOME", other.path().c_str(), 1), 0);
    EXPECT_EQ(AppPaths::supportDirectory(), dataHome / "Quibo");
    EXPECT_EQ(AppPaths::speechModelsDirectory(), dataHome / "Quibo" / "SpeechModels");
    unsetenv("LUMENO_SUPPORT_DIR");
    unsetenv("XDG_DATA_HOME");
}

// A relative HOME, like an empty one, would put the database, the preferences and the folders
// that removing a workspace deletes below whatever folder Quibo was started from: the user
// database's home stands in for it.
TEST(AppPathsTests, ARelativeOrEmptyHomeIsIgnoredForTheUsersOwnHome) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_TRUE(user && user->pw_dir && fs::path(user->pw_dir).is_absolute());
    const fs::path own = user->pw_dir;
    struct Case {
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"relhome", own}, {"./relhome", own}, {"", own}, {nullptr, own}, {"/somewhere/else", "/somewhere/else"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home ? c.home : "(unset)");
        ScopedEnvironment environment({{"HOME", c.home}, {"XDG_DATA_HOME", nullptr}, {"XDG_CONFIG_HOME", "config"}});
        EXPECT_EQ(AppPaths::homeDirectory(), c.expected);
        EXPECT_EQ(AppPaths::dataHome(), c.expected / ".local" / "share");
        EXPECT_EQ(AppPaths::configHome(), c.expected / ".config");
    }
}

TEST(AppPathsTests, ChildrenGetNoRelativeBaseDirectoryAndTheHomeInUse) {
    const fs::path own = ::getpwuid(::getuid())->pw_dir;
    ScopedEnvironment environment({{"HOME", "relhome"},
                                   {"XDG_RUNTIME_DIR", "relrun"},
                                   {"XDG_CACHE_HOME", ""},
                                   {"XDG_STATE_HOME", "./state"},
                                   {"XDG_DATA_HOME", nullptr},
                                   {"XDG_CONFIG_HOME", "/absolute/config"},
                                   {"QUIBO_SOMETHING", "relrun"}});
    const auto entries = AppPaths::childEnvironment();
    const auto values = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const auto& entry : entries)
            if (entry.starts_with(name + "=")) found.push_back(entry.substr(name.size() + 1));
        return found;
    };
    EXPECT_EQ(values("HOME"), std::vector<std::string>{own.string()});
    EXPECT_TRUE(values("XDG_RUNTIME_DIR").empty());
    EXPECT_TRUE(values("XDG_CACHE_HOME").empty());
    EXPECT_TRUE(values("XDG_STATE_HOME").empty());
    EXPECT_TRUE(values("XDG_DATA_HOME").empty());
    EXPECT_EQ(values("XDG_CONFIG_HOME"), std::vector<std::string>{"/absolute/config"});
    EXPECT_EQ(values("QUIBO_SOMETHING"), std::vector<std::string>{"relrun"}) << "other variables are passed on";
}
