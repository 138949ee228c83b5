#include "PromptEngineering/Definitions.hpp"

#include "Text/Text.hpp"

#include <algorithm>

namespace lumeno::Definitions {

namespace {

struct Definition {
    text::Regex trigger;
    std::string note;
};

// Triggers are searched in the lower-cased text, so they are written in lower case and compiled
// without the case-insensitive option.
const std::vector<Definition>& table() {
    static const std::vector<Definition> definitions = [] {
        std::vector<Definition> out;
        auto add = [&](std::string_view trigger, std::string note) {
            out.push_back({text::Regex(trigger), std::move(note)});
        };
        add("time[ds]? ?out|timeout",
            "A timeout means no response arrived before the deadline. An HTTP error response is different: the server "
            "did answer.");
        add("\\b4xx\\b|\\b4\\d\\d\\b",
            "HTTP 4xx means the server rejected the request as sent; repeating it unchanged normally fails again.");
        add("\\b5xx\\b|\\b5\\d\\d\\b",
            "HTTP 5xx means the server failed while handling the request. A later attempt may succeed.");
        add("\\bretr(?:y|ies|ying)\\b",
            "Transient failures (a dropped connection, a timeout) may succeed later; permanent failures cannot. "
            "Classify each failure; follow the request's own classification and do not extend it.");
        add("\\boffline\\b",
            "Offline means no network at all, unlike a timeout. Unless the request defines it, observe and report the "
            "behavior.");
        add("\\bauth(?:entication|enticate|orization|orize)?\\b|\\blogin\\b|\\bsign.?in\\b",
            "Authentication establishes who the caller is. Authorization decides what they may do. Keep them separate "
            "and change only the one the request names.");
        add("\\blatency\\b|\\bthroughput\\b",
            "Latency is the duration of one operation; throughput is the number completed per unit of time. Measure "
            "the metric named in the request.");
        add("\\brefactor",
            "A refactor changes structure without changing observable behavior, so the existing tests should pass "
            "unchanged.");
        add("\\bmigrat",
            "A schema migration changes structure; a data migration moves or transforms existing rows. Keep them "
            "separate and reversible.");
        return out;
    }();
    return definitions;
}

constexpr std::size_t kMaxNotes = 5;

}  // namespace

std::vector<std::string> notes(std::string_view input) {
    const std::string lowered = text::lower(input);
    std::vector<std::string> out;
    for (const Definition& definition : table()) {
        if (out.size() == kMaxNotes) break;
        if (!definition.trigger.matches(lowered)) continue;
        if (std::find(out.begin(), out.end(), definition.note) == out.end()) out.push_back(definition.note);
    }
    return out;
}

}  // namespace lumeno::Definitions
