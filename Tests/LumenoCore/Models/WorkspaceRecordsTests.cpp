/*
 * Checks that a workspace resolves to its stored path and that workspaces, notes and saved prompts
 * survive a JSON round trip.
 */
#include "Models/WorkspaceRecords.hpp"

#include <gtest/gtest.h>

using namespace lumeno;

TEST(WorkspaceRecordsTests, WorkspaceResolvesToItsStoredFolder) {
    Workspace w{UUID::random(), "p", "/t/p", std::nullopt, 1, 2};
    // The resolved folder ends in a slash although the stored path has none.
    EXPECT_EQ(w.resolvedURL(), "/t/p/");
    w.bookmark = std::vector<std::uint8_t>{0xde, 0xad};  // damaged or foreign bookmarks are ignored
    EXPECT_EQ(w.resolvedURL(), "/t/p/");
    EXPECT_EQ(workspaceFromJson(toJson(w)), w);
}

TEST(WorkspaceRecordsTests, NotesAndSavedPromptsRoundTripWithOptionalPlan) {
    Note a{UUID::random(), UUID::random(), "t", "b", true, 1.5, 2.5};
    Note b = a;
    b.includeInContext = false;
    EXPECT_NE(a, b);
    EXPECT_EQ(noteFromJson(toJson(a)), a);

    SavedPrompt s{UUID::random(), UUID::random(), "title", "prompt", std::nullopt, 1, 1};
    Json j = toJson(s);
    // An absent plan is left out when encoding, while decoding also accepts an explicit null for
    // it. The title has no such leeway.
    EXPECT_FALSE(j.contains("planID"));
    j["planID"] = nullptr;
    EXPECT_EQ(savedPromptFromJson(j), s);
    j.erase("title");
    EXPECT_THROW(savedPromptFromJson(j), DecodingError);
}
