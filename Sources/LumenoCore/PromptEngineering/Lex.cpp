#include "PromptEngineering/Lex.hpp"

#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"

#include <algorithm>

namespace lumeno::Lex {

const WordSet& stop() {
    static const WordSet words{
        "the",  "a",  "an",   "of",   "to",   "in",   "on",   "for",  "and",    "or",   "with", "current", "existing",
        "same", "this", "that", "any", "all",  "it",   "its",  "be",   "is",     "are",  "as",   "not",     "when",
        "from", "by", "at",   "so",   "if",   "than", "then", "also", "into", "should", "must", "will", "can",
    };
    return words;
}

const std::vector<std::string>& changeVerbs() {
    static const std::vector<std::string> words{
        "change", "modify",  "alter",   "touch",       "break", "rename", "edit",  "rewrite",
        "redesign", "replace", "restructure", "move", "mess",  "screw",  "ruin",  "wreck",
    };
    return words;
}

const std::vector<std::string>& introduceVerbs() {
    static const std::vector<std::string> words{
        "add",     "introduce", "display", "show",   "update",   "change",  "modify",  "alter",
        "redesign", "replace",  "rename",  "remove", "expose",   "extend",  "surface", "render",
        "rewrite", "adjust",    "indicate", "create", "insert",  "include", "swap",    "reorder",
        "reflect", "track",     "animate", "highlight", "increment", "count",
    };
    return words;
}

const std::vector<std::string>& visibleThings() {
    static const std::vector<std::string> words{
        "display", "show",      "banner", "toast", "counter", "badge",  "label",        "indicator",
        "message", "spinner",   "text",   "animation", "alert", "notify", "notification", "popup",
    };
    return words;
}

const std::vector<std::string>& interfaceWords() {
    static const std::vector<std::string> words{
        "ui",   "ux",      "interface", "screen", "layout", "view", "design",
        "indicator", "progress", "display", "style", "theme", "bar", "component",
    };
    return words;
}

const std::vector<std::string>& observingWords() {
    static const std::vector<std::string> words{
        "observe", "report", "record", "document", "verify", "test",    "exercise",
        "run",     "cover",  "inspect", "check",   "measure", "assert", "determine",
    };
    return words;
}

const std::vector<std::string>& concreteOutcomeWords() {
    static const std::vector<std::string> words{
        "retry", "retried", "succeed", "queue", "show", "display", "return",
        "throw", "block",   "disable", "resume", "abort", "cancel",
    };
    return words;
}

const std::vector<std::string>& vagueOutcomeWords() {
    static const std::vector<std::string> words{
        "should", "must", "always", "never", "handled", "handle", "correctly", "gracefully", "recover", "recovers",
        "automatically",
    };
    return words;
}

const std::vector<std::string>& observeLeads() {
    static const std::vector<std::string> words{
        "test",    "verify",  "check",      "assert",    "validate", "confirm",  "cover",   "exercise", "run",
        "observe", "inspect", "review",     "read",      "examine",  "trace",    "reproduce", "investigate",
        "log",     "measure", "report",     "document",  "list",     "identify", "locate",  "find",     "audit",
        "search",  "compare", "determine",  "simulate",  "mock",     "look",     "understand", "map",
    };
    return words;
}

const WordSet& phraseBreakers() {
    static const WordSet words{
        "that",     "which",     "using",      "uses",      "use",       "with",    "while",    "because", "when",
        "where",    "by",        "via",        "from",      "based",     "respecting", "honoring", "preserving",
        "keeping",  "retaining", "maintaining", "following", "reusing",  "without", "unless",   "if",
    };
    return words;
}

const WordSet& verbLexicon() {
    static const WordSet words = [] {
        WordSet out(introduceVerbs().begin(), introduceVerbs().end());
        out.insert(observeLeads().begin(), observeLeads().end());
        for (const char* w : {"implement", "make",    "ensure",   "handle",    "use",      "keep",     "allow",
                              "retry",     "return",  "throw",    "show",      "log",      "create",   "wrap",
                              "extract",   "move",    "convert",  "replace",   "apply",    "define",   "set",
                              "store",     "send",    "fetch",    "call",      "build",    "support",  "enable",
                              "disable",   "prevent", "avoid",    "treat",     "classify", "distinguish",
                              "differentiate", "respect", "limit", "cap",      "stop",     "resume",   "queue",
                              "cancel",    "preserve", "maintain", "reuse",    "write",    "refactor", "fix",
                              "wire",      "introduce", "do",      "be"})
            out.insert(w);
        return out;
    }();
    return words;
}

namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// How many leading user-perceived characters two lower-cased words share.
std::size_t commonPrefixLength(std::string_view x, std::string_view y) {
    if (isAscii(x) && isAscii(y)) {
        std::size_t n = 0;
        while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
        return n;
    }
    auto gx = text::graphemes(x);
    auto gy = text::graphemes(y);
    std::size_t n = 0;
    while (n < gx.size() && n < gy.size() && gx[n] == gy[n]) ++n;
    return n;
}

bool anyWordSameAsAny(const std::vector<std::string>& words, const std::vector<std::string>& list) {
    const std::vector<std::string> listStems = stems(list);
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return mentionsStem(listStems, stem(w)); });
}

}  // namespace

std::string stem(std::string_view word) {
    std::string w = text::lower(word);
    const std::size_t characters = text::length(w);
    if (text::endsWith(w, "ies") && characters >= 5) return w.substr(0, w.size() - 3) + "y";
    // A suffix that would leave fewer than three characters is passed over, so that "uses"
    // still loses its "s" after "es" was refused.
    for (std::string_view suffix : {"ing", "ed", "es", "s"}) {
        if (text::endsWith(w, suffix) && characters >= suffix.size() + 3) return w.substr(0, w.size() - suffix.size());
    }
    return w;
}

std::vector<std::string> words(std::string_view input) {
    // Every line a rule compares passes through here: a long request's thousands of lines end
    // a cancelled run here, whichever stage reads them.
    RunCancellation::check();
    std::string t = text::lower(input);
    if (text::contains(t, "time")) {
        static const text::Regex timeout("\\btime[sd]?\\s+out\\b");
        t = timeout.replaceAll(t, "timeout");
    }
    t = text::replaceAllLiteral(text::replaceAllLiteral(t, "\u2019", ""), "'", "");

    std::vector<std::string> out;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) out.push_back(stem(run));
        run.clear();
    };
    if (isAscii(t)) {
        for (char c : t) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                run += c;
            else
                flush();
        }
    } else {
        // A character is judged by its first scalar, so a letter with combining marks stays
        // one letter of the word.
        for (const std::string& g : text::graphemes(t)) {
            std::u32string scalars = text::toUtf32(g);
            if (!scalars.empty() && text::isLetterOrNumber(scalars.front()))
                run += g;
            else
                flush();
        }
    }
    flush();
    return out;
}

std::vector<std::string> content(std::string_view text) {
    std::vector<std::string> out;
    for (std::string& w : words(text)) {
        // The stop test is made on the stem itself: "this" (stem "thi") stays a content word.
        if (text::length(w) >= 2 && !stop().contains(w)) out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::string> stems(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    for (const std::string& w : words) out.push_back(stem(w));
    return out;
}

bool same(std::string_view a, std::string_view b) { return sameStems(stem(a), stem(b)); }

bool sameStems(std::string_view x, std::string_view y) {
    if (x == y) return true;
    auto withE = [](std::string_view shorter, std::string_view longer) {
        return longer.size() == shorter.size() + 1 && longer.back() == 'e' && longer.substr(0, shorter.size()) == shorter;
    };
    if (withE(x, y) || withE(y, x)) return true;
    // Longer stems must share at least four characters, so the first byte decides most pairs
    // before their lengths are counted.
    if (x.empty() || y.empty() || x.front() != y.front()) return false;
    const std::size_t m = std::min(text::length(x), text::length(y));
    if (m < 5) return false;
    return commonPrefixLength(x, y) + 1 >= m;
}

double coverage(const std::vector<std::string>& words, const std::vector<std::string>& other) {
    return coverageOfStems(stems(words), stems(other));
}

double coverageOfStems(const std::vector<std::string>& wordStems, const std::vector<std::string>& otherStems) {
    if (wordStems.empty()) return 1.0;
    std::size_t matched = 0;
    for (const std::string& w : wordStems)
        if (mentionsStem(otherStems, w)) ++matched;
    return static_cast<double>(matched) / static_cast<double>(wordStems.size());
}

bool mentions(const std::vector<std::string>& words, std::string_view word) {
    const std::string s = stem(word);
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return sameStems(stem(w), s); });
}

bool mentionsStem(const std::vector<std::string>& stems, std::string_view stem) {
    return std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return sameStems(s, stem); });
}

std::vector<std::string> stemKeys(std::string_view stem) {
    // The kinds of key never meet: an exact key holds a stem, a long one four bytes behind a mark
    // no stem holds.
    std::vector<std::string> keys{std::string(stem)};
    if (!stem.empty() && stem.back() == 'e') keys.emplace_back(stem.substr(0, stem.size() - 1));
    if (text::length(stem) >= 5) keys.push_back("\x01" + std::string(stem.substr(0, 4)));
    return keys;
}

// Stems that are `sameStems` share their first byte, and their first two bytes when both have
// two: equal stems share all, a stem and itself with a final "e" share the shorter one, and
// longer stems share all but the last character of the shorter one (at least four). The bit
// stands for those opening bytes.
std::uint64_t openingBit(std::string_view stem) {
    if (stem.empty()) return 0;
    const unsigned first = static_cast<unsigned char>(stem[0]);
    const unsigned second = stem.size() > 1 ? static_cast<unsigned char>(stem[1]) : 0;
    return std::uint64_t{1} << ((first * 31 + second) % 64);
}

std::uint64_t openings(const std::vector<std::string>& stems) {
    std::uint64_t bits = 0;
    for (const std::string& s : stems) {
        bits |= openingBit(s);
        // "a" is the same as "ae" and "ae" as "a": each also stands under the other's opening.
        if (s.size() == 1) bits |= openingBit(s + "e");
        if (s.size() == 2 && s[1] == 'e') bits |= openingBit(s.substr(0, 1));
    }
    return bits;
}

bool prescribes(const std::vector<std::string>& words, bool broad) {
    return anyWordSameAsAny(words, concreteOutcomeWords()) || (broad && anyWordSameAsAny(words, vagueOutcomeWords()));
}

bool observes(const std::vector<std::string>& words) { return anyWordSameAsAny(words, observingWords()); }

bool isInterface(const std::vector<std::string>& words) {
    static const std::vector<std::string> nouns{"api", "signature", "endpoint", "contract", "protocol"};
    return anyWordSameAsAny(words, nouns);
}

std::vector<std::string> statusClasses(std::string_view text) {
    static const text::Regex pattern("(?i)\\b([1-5]xx|[1-5]\\d\\d)\\b");
    std::vector<std::string> out;
    for (const text::Match& m : pattern.allMatches(text)) out.push_back(text::lower(m.group(1)));
    return out;
}

}  // namespace lumeno::Lex
