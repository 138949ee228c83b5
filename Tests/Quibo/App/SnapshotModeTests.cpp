#include "App/SnapshotMode.hpp"

#include <gtest/gtest.h>

namespace quibo {
namespace {

TEST(SnapshotModeTest, OnlyAFolderAfterTheSwitchEntersSnapshotMode) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> folder;
    };
    const Case cases[] = {
        {"no arguments", {}, std::nullopt},
        {"switch and folder", {"--snapshot", "/tmp/shots"}, "/tmp/shots"},
        {"switch last starts the tray application", {"-v", "--snapshot"}, std::nullopt},
        {"other arguments around it are ignored", {"-v", "--snapshot", "out", "more"}, "out"},
        {"the first switch counts", {"--snapshot", "first", "--snapshot", "second"}, "first"},
        {"a look-alike is not the switch", {"--snapshots", "out"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SnapshotMode::folderArgument(c.arguments), c.folder);
    }
}

}  // namespace
}  // namespace quibo
