/*
 * Checks that spoken text loses its fillers, stuttered words and stray spacing and starts with a
 * capital, and that broken or very long input is handled too.
 */
#include "PromptEngineering/TranscriptCleaner.hpp"

#include <gtest/gtest.h>

#include <string>

using lumeno::TranscriptCleaner::clean;

TEST(TranscriptCleaner, CleansSpokenText) {
    struct Case { const char* heard; const char* cleaned; };
    const Case cases[] = {
        {"um so I think we should add a button", "So I think we should add a button"},
        {"Add the the the button", "Add the button"},
        {"The the button", "The button"},
        {"like I said", "Like I said"},
        {"like, add it", "Add it"},
        {"hello , world", "Hello, world"},
        {"add   a\t\tbutton\n\nthen  test", "Add a button\n\nthen test"},
        {"um, uh, hmm", ""},
        {"  \n ", ""},
        {"an umbrella, uhh, for the ermine", "An umbrella, for the ermine"},
        {"you know, I mean, it's basically sort of kind of done", "It's done"},
        {"ärger ärger mit dem Build", "Ärger mit dem Build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        EXPECT_EQ(clean(c.heard), c.cleaned);
    }
}

TEST(TranscriptCleaner, SurvivesInvalidAndLongInput) {
    // The invalid byte becomes U+FFFD, the three bytes expected here. It now stands first, so
    // "add" stays lowercase.
    EXPECT_EQ(clean("um \xff add it"), "\xEF\xBF\xBD add it");
    std::string longTranscript;
    while (longTranscript.size() < 1'000'000) longTranscript += "um so so the button, uh, ";
    EXPECT_EQ(clean(longTranscript).substr(0, 18), "So the button, so ");
}
