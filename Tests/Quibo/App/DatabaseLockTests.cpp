#include "App/DatabaseLock.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <optional>
#include <string>

namespace quibo {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> refusal(const fs::path& database) {
    try {
        DatabaseLock lock(database);
    } catch (const DatabaseLockError& error) {
        return error.what();
    }
    return std::nullopt;
}

TEST(DatabaseLock, OneHolderAtATimeAndALeftoverLockFileBlocksNothing) {
    TemporaryFolder folder;
    const fs::path database = folder / "support" / "lumeno.sqlite";
    // Left behind by a Quibo that crashed: the file is there, its lock went with the process.
    fs::create_directories(database.parent_path());
    std::ofstream(DatabaseLock::lockFile(database)) << "";
    EXPECT_EQ(DatabaseLock::lockFile(database), folder / "support" / "lumeno.lock");

    {
        DatabaseLock held(database);
        EXPECT_EQ(refusal(database), "Another Quibo is already running on this database (" + database.string() +
                                         "). Quit it before you start Quibo again.");
        EXPECT_FALSE(fs::exists(database)) << "the database is not touched";
    }
    EXPECT_EQ(refusal(database), std::nullopt) << "the lock goes with its holder";
}

// The programs Quibo starts (the analysis helper, gsettings) may outlive it for a moment, or
// for good when they ignore it: none of them may keep the next Quibo off the database.
TEST(DatabaseLock, AProgramStartedWhileItIsHeldDoesNotHoldIt) {
    TemporaryFolder folder;
    const fs::path database = folder / "lumeno.sqlite";
    QProcess program;
    {
        DatabaseLock held(database);
        // Its first words come once it runs: a started program holds this process's descriptors
        // until its exec has closed those marked so, a moment after the start returns.
        program.start("sh", {"-c", "echo started && exec sleep 30"});
        ASSERT_TRUE(program.waitForReadyRead(30000));
    }
    EXPECT_EQ(refusal(database), std::nullopt);
    program.kill();
    program.waitForFinished();
}

TEST(DatabaseLock, ALockThatCannotBeMadeSaysWhy) {
    TemporaryFolder folder;
    fs::create_directories(folder / "lumeno.lock");  // a folder where the lock file would be
    const auto why = refusal(folder / "lumeno.sqlite");
    ASSERT_TRUE(why);
    EXPECT_EQ(why->rfind("Quibo cannot open " + (folder / "lumeno.lock").string() + ": ", 0), 0u) << *why;
}

}  // namespace
}  // namespace quibo
