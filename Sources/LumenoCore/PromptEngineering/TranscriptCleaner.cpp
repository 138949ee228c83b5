#include "PromptEngineering/TranscriptCleaner.hpp"

#include "Text/Text.hpp"

#include <array>

namespace lumeno::TranscriptCleaner {

std::string clean(std::string_view transcript) {
    // Hesitations end at a word boundary, so "umbrella" and "uhuru" are left alone; the phrase
    // fillers need their comma or following space, so "like I said" keeps its "like".
    static const std::array<text::Regex, 10> fillers{
        text::Regex("\\bum+\\b,?", true),      text::Regex("\\buh+\\b,?", true),
        text::Regex("\\berm\\b,?", true),      text::Regex("\\bhmm+\\b,?", true),
        text::Regex("\\byou know,?\\s", true), text::Regex("\\bi mean,\\s", true),
        text::Regex("\\blike,\\s", true),      text::Regex("\\bbasically,?\\s", true),
        text::Regex("\\bsort of\\s", true),    text::Regex("\\bkind of\\s", true),
    };
    static const text::Regex repeatedWord("\\b(\\w+)(\\s+\\1\\b)+", true);
    static const text::Regex spaceRun("[ \\t]{2,}");
    static const text::Regex spaceBeforePunctuation("\\s+([,.?!])");

    std::string out = text::sanitizeUtf8(transcript);
    for (const text::Regex& filler : fillers) out = filler.replaceAll(out, "");
    out = repeatedWord.replaceAll(out, "$1");
    out = spaceRun.replaceAll(out, " ");
    out = spaceBeforePunctuation.replaceAll(out, "$1");
    return text::capitalizeFirst(text::trimWhitespaceAndNewlines(out));
}

}  // namespace lumeno::TranscriptCleaner
