#pragma once

// Between the model's raw text and the plan decoder: reasoning blocks are removed, the JSON
// object is cut out, and a small model's typical bracket slips are mended, within a small edit
// budget so that rubbish is never "repaired" into a plan. Also the streaming test that tells the
// generator the answer's object has closed, so it can stop early.
//
// Text is handled as user-perceived characters (grapheme clusters); the reasoning tags are found
// in any letter case.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno {

namespace ModelOutput {

struct Extraction {
    std::string json;
    // Repairs made by the bracket repair, 0 to 4.
    int edits = 0;

    bool operator==(const Extraction&) const = default;
};

// The text without <think> blocks (closed, unopened or unclosed), trimmed.
std::string stripReasoning(std::string_view text);
// The first "{" through the last "}" outside reasoning, with brackets repaired; nothing when
// there is no such object, it ends inside a string, or it needs five or more repairs.
std::optional<Extraction> extract(std::string_view text);
std::optional<std::string> jsonObject(std::string_view text);

}  // namespace ModelOutput

// Fed the generated text piece by piece; answers true once the first top-level object outside
// any reasoning block has closed. One detector per generation; stop feeding after true.
struct JSONObjectEndDetector {
    std::string text;
    // Byte offset of the first character the bracket scan has not examined.
    std::size_t scanned = 0;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // What the tag search has found so far, so that each feed only searches the new text (and
    // the few bytes before it where a tag may have begun).
    bool sawOpeningTag = false;
    bool sawClosingTag = false;
    std::size_t lastClosingTagEnd = 0;

    bool feed(std::string_view chunk);
};

}  // namespace lumeno
