#include "PromptEngineering/ModelOutput.hpp"

#include "Text/Text.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace lumeno {

namespace {

// Both reasoning tags in one pass: found in any letter case, with byte offsets.
const text::Regex& reasoningTag() {
    static const text::Regex tag("</?think>", true);
    return tag;
}

bool isClosingTag(const text::Match& m) { return m.text.size() > 1 && m.text[1] == '/'; }

// White space among the ASCII characters, by the kit's Unicode rule, looked up once.
bool isAsciiWhitespace(unsigned char c) {
    static const auto table = [] {
        std::array<bool, 128> t{};
        for (unsigned char b = 0; b < 128; ++b) t[b] = text::isWhitespace(b);
        return t;
    }();
    return table[c];
}

// The text as characters, each reduced to what the bracket rules look at: its ASCII value when
// it is one ASCII character (0 otherwise, so "\"" with a combining mark is no quote) and whether
// it is white space.
struct Characters {
    std::string_view source;
    std::vector<std::size_t> bounds;
    std::vector<char> ascii;
    std::vector<bool> space;

    explicit Characters(std::string_view text) : source(text), bounds(text::graphemeBoundaries(text)) {
        std::size_t n = bounds.size() - 1;
        ascii.resize(n);
        space.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::string_view c = at(i);
            unsigned char first = static_cast<unsigned char>(c[0]);
            ascii[i] = c.size() == 1 && first < 0x80 ? c[0] : '\0';
            space[i] = first < 0x80 ? isAsciiWhitespace(first) : text::isWhitespace(text::toUtf32(c).front());
        }
    }

    std::size_t size() const { return ascii.size(); }
    std::string_view at(std::size_t i) const { return source.substr(bounds[i], bounds[i + 1] - bounds[i]); }
};

constexpr int editLimit = 4;

char closerOf(char opener) { return opener == '[' ? ']' : '}'; }

// The candidate is the characters from `begin` up to (not including) `n`.
std::optional<ModelOutput::Extraction> closingMissingBrackets(const Characters& chars, std::size_t begin,
                                                              std::size_t n) {

    // True when the quote at position p opens a string that is followed by ":".
    auto isKey = [&](std::size_t p) {
        if (p >= n || chars.ascii[p] != '"') return false;
        std::size_t q = p + 1;
        while (q < n) {
            if (chars.ascii[q] == '\\') {
                q += 2;
            } else if (chars.ascii[q] == '"') {
                break;
            } else {
                ++q;
            }
        }
        if (q >= n) return false;
        ++q;
        while (q < n && chars.space[q]) ++q;
        return q < n && chars.ascii[q] == ':';
    };

    // Whether a non-white-space character follows position i, for every i; precomputed so that a
    // run of early closers followed by white space costs one pass, not one pass each.
    std::vector<bool> textFollows(n, false);
    for (std::size_t i = n; i-- > begin + 1;) textFollows[i - 1] = textFollows[i] || !chars.space[i];

    std::string out;
    out.reserve(chars.bounds[n] - chars.bounds[begin] + 8);
    std::vector<char> stack;
    std::size_t openBraces = 0, openBrackets = 0;
    bool inString = false, escaped = false;
    int edits = 0;
    // The last non-white-space character written, as its ASCII value ('\0' for any other).
    std::optional<char> previousMark;

    auto append = [&](std::size_t i) {
        out.append(chars.at(i));
        if (!chars.space[i]) previousMark = chars.ascii[i];
    };
    auto appendChar = [&](char c) {
        out.push_back(c);
        previousMark = c;
    };
    auto push = [&](char opener) {
        stack.push_back(opener);
        ++(opener == '{' ? openBraces : openBrackets);
    };
    auto pop = [&] {
        --(stack.back() == '{' ? openBraces : openBrackets);
        stack.pop_back();
    };

    for (std::size_t i = begin; i < n; ++i) {
        // Edits only grow; past the limit the result is nothing whatever follows.
        if (edits > editLimit) return std::nullopt;
        const char c = chars.ascii[i];
        if (inString) {
            append(i);
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': {
                if (!stack.empty() && stack.back() == '[' && previousMark) {
                    const char mark = *previousMark;
                    if ((mark == ',' || mark == '[') && i + 2 < n && chars.ascii[i + 1] == '{' && isKey(i + 2)) {
                        // A stray quote in front of an object element.
                        ++edits;
                        continue;
                    }
                    if (mark == ',' && isKey(i)) {
                        // An object element that lost its "{".
                        appendChar('{');
                        push('{');
                        ++edits;
                    }
                }
                append(i);
                inString = true;
                break;
            }
            case '{':
            case '[':
                push(c);
                append(i);
                break;
            case '}':
            case ']': {
                const char expected = c == '}' ? '{' : '[';
                if (stack.empty()) {
                    ++edits;
                    break;
                }
                if (c == '}' && stack.size() == 1 && textFollows[i]) {
                    // The object is being closed too early; what follows belongs inside it.
                    ++edits;
                    break;
                }
                if (stack.back() != expected && (expected == '{' ? openBraces : openBrackets) > 0) {
                    while (stack.back() != expected) {
                        appendChar(closerOf(stack.back()));
                        pop();
                        ++edits;
                    }
                }
                if (stack.empty() || stack.back() != expected) {
                    ++edits;
                    break;
                }
                pop();
                append(i);
                break;
            }
            default:
                append(i);
                break;
        }
    }

    if (inString) return std::nullopt;
    while (!stack.empty()) {
        appendChar(closerOf(stack.back()));
        pop();
        ++edits;
        if (edits > editLimit) return std::nullopt;
    }
    if (edits > editLimit) return std::nullopt;
    return ModelOutput::Extraction{std::move(out), edits};
}

}  // namespace

namespace ModelOutput {

std::string stripReasoning(std::string_view rawText) {
    const std::string input = text::sanitizeUtf8(rawText);

    // Each opening tag up to the nearest closing tag after it. Done over the tag positions rather
    // than with a lazy regular expression, which rescans to the end from every unclosed tag.
    std::string kept;
    std::size_t copied = 0;
    const auto tags = reasoningTag().allMatches(input);
    for (std::size_t t = 0; t < tags.size(); ++t) {
        if (isClosingTag(tags[t])) continue;
        std::size_t close = t + 1;
        while (close < tags.size() && !isClosingTag(tags[close])) ++close;
        if (close == tags.size()) break;
        kept.append(input, copied, tags[t].start - copied);
        copied = tags[close].end;
        t = close;
    }
    kept.append(input, copied);

    // The removal can join text into new tags, so the remaining tags are sought afresh.
    std::string_view rest = kept;
    std::optional<text::Match> lastClose;
    for (auto& m : reasoningTag().allMatches(rest))
        if (isClosingTag(m)) lastClose = std::move(m);
    if (lastClose) rest = rest.substr(lastClose->end);
    for (const auto& m : reasoningTag().allMatches(rest)) {
        if (!isClosingTag(m)) {
            rest = rest.substr(0, m.start);
            break;
        }
    }
    return text::trimWhitespaceAndNewlines(rest);
}

std::optional<Extraction> extract(std::string_view rawText) {
    const std::string stripped = stripReasoning(rawText);
    const Characters chars(stripped);
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < chars.size() && !first; ++i)
        if (chars.ascii[i] == '{') first = i;
    for (std::size_t i = chars.size(); i-- > 0 && !last;)
        if (chars.ascii[i] == '}') last = i;
    if (!first || !last || *first >= *last) return std::nullopt;
    return closingMissingBrackets(chars, *first, *last + 1);
}

std::optional<std::string> jsonObject(std::string_view text) {
    if (auto extraction = extract(text)) return std::move(extraction->json);
    return std::nullopt;
}

}  // namespace ModelOutput

bool JSONObjectEndDetector::feed(std::string_view chunk) {
    // A tag is at most 10 bytes ("</think>" with a three-byte letter that folds to one of its
    // letters), so one that ends in the new text began at most 9 bytes before it.
    const std::size_t searchFrom = text.size() > 9 ? text.size() - 9 : 0;
    text.append(chunk);
    for (const auto& m : reasoningTag().allMatches(std::string_view(text).substr(searchFrom))) {
        if (isClosingTag(m)) {
            sawClosingTag = true;
            lastClosingTagEnd = std::max(lastClosingTagEnd, searchFrom + m.end);
        } else {
            sawOpeningTag = true;
        }
    }

    if (sawClosingTag && lastClosingTagEnd > scanned) {
        // Everything before the closing tag was reasoning: its braces never count.
        scanned = lastClosingTagEnd;
        depth = 0;
        inString = false;
        escaped = false;
    } else if (sawOpeningTag && (scanned == 0 || !sawClosingTag)) {
        // A reasoning block is open and has not closed yet.
        return false;
    }

    const std::string_view rest = std::string_view(text).substr(scanned);
    const auto bounds = text::graphemeBoundaries(rest);
    const std::size_t base = scanned;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view c = rest.substr(bounds[i], bounds[i + 1] - bounds[i]);
        scanned = base + bounds[i + 1];
        // Only single ASCII characters are structural; any other character still ends an escape.
        const char ch = c.size() == 1 ? c[0] : '\0';
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                inString = false;
            }
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '{') {
            ++depth;
        } else if (ch == '}') {
            if (--depth == 0) return true;
            if (depth < 0) depth = 0;
        }
    }
    return false;
}

}  // namespace lumeno
