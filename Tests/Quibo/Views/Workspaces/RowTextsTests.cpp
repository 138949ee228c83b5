#include "Views/Workspaces/RowTexts.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace quibo;

TEST(RowTexts, NoteTitleIsUntitledOnlyWhenEmpty) {
    EXPECT_EQ(noteRowTitle(""), "Untitled");
    EXPECT_EQ(noteRowTitle("   "), "   ");  // not trimmed
    EXPECT_EQ(noteRowTitle("Stack"), "Stack");
}

TEST(RowTexts, NotePreviewTakesEightyPerceivedCharactersAndJoinsLines) {
    const std::string eighty(80, 'a');
    // "e" with a combining acute accent is one character to the reader, two code points.
    std::string accented;
    for (int i = 0; i < 85; ++i) accented += "e\xCC\x81";
    std::string accentedEighty;
    for (int i = 0; i < 80; ++i) accentedEighty += "e\xCC\x81";
    struct Case { const char* name; std::string body; std::string preview; };
    const Case cases[] = {
        {"empty", "", "Empty"},
        {"two lines", "First line\nsecond line", "First line second line"},
        {"long", eighty + "bcd", eighty},
        {"line feed after the cut", eighty + "\nmore", eighty},
        {"line feed inside the cut", std::string(79, 'a') + "\nb", std::string(79, 'a') + " "},
        {"combining marks", accented, accentedEighty},
        {"emoji", std::string(79, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + "z", std::string(79, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"spaces", "   ", "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noteRowPreview(c.body).toStdString(), c.preview);
    }
}

TEST(RowTexts, HistoryPreviewIsOneParagraph) {
    EXPECT_EQ(historyPreview("## Objective\nAdd rate limiting.\n\n- Keep the API"),
              "## Objective Add rate limiting.  - Keep the API");
}
