#include "Text/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <atomic>
#include <charconv>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace lumeno::text {

namespace {

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};
using UTextPtr = std::unique_ptr<UText, UTextCloser>;

// ICU reads UTF-8 through UText so match offsets come back as byte offsets of the original.
// Invalid bytes are read as U+FFFD by ICU, but offsets stay valid byte positions.
UTextPtr openUtf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* t = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return nullptr;
    return UTextPtr(t);
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string Match::group(std::size_t n) const {
    if (n == 0) return text;
    if (n > groups.size() || !groups[n - 1]) return {};
    return *groups[n - 1];
}

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, bool caseInsensitive) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    uint32_t flags = caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(fromUtf8(pattern), flags, parseError, status));
    if (U_SUCCESS(status)) impl_->pattern = std::move(compiled);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::valid() const { return impl_ && impl_->pattern; }

namespace {

std::atomic<bool (*)()> searchInterruption{nullptr};

// How many places a search tries between two questions whether it was given up. A try may read
// far (along a long word, backtracking), so a search can try few places a second; the question
// costs a call and an atomic read.
constexpr int positionsBetweenQuestions = 256;

struct Interruption {
    bool (*givenUp)();
    int countdown = positionsBetweenQuestions;
};

// ICU calls this at every position a search moves on to; returning false ends the search.
UBool keepSearching(const void* context, int64_t) {
    auto* interruption = static_cast<Interruption*>(const_cast<void*>(context));
    if (--interruption->countdown > 0) return true;
    interruption->countdown = positionsBetweenQuestions;
    return !interruption->givenUp();
}

// ICU calls this every few thousand steps of one try at one place: a try that backtracks along
// a long line ("a.*b.*c" over a pasted megabyte) may run for minutes without moving on.
UBool keepMatching(const void* context, int32_t) {
    return !static_cast<const Interruption*>(context)->givenUp();
}

// Runs fn(matcher) for each match; stops when fn returns false.
template <typename F>
void forEachMatch(const icu::RegexPattern& pattern, std::string_view text, F&& fn) {
    // Asked first, so that a loop of short searches (one a line of a long request) is given up
    // as well as one long search.
    Interruption interruption{searchInterruption.load(std::memory_order_acquire)};
    if (interruption.givenUp && interruption.givenUp()) return;
    UTextPtr ut = openUtf8(text);
    if (!ut) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) return;
    matcher->reset(ut.get());
    if (interruption.givenUp && text.size() > positionsBetweenQuestions) {
        matcher->setFindProgressCallback(&keepSearching, &interruption, status);
        // ICU counts a try's steps, and so calls back during one, only under a time limit;
        // this one is never reached.
        matcher->setTimeLimit(std::numeric_limits<int32_t>::max(), status);
        matcher->setMatchCallback(&keepMatching, &interruption, status);
    }
    while (true) {
        status = U_ZERO_ERROR;
        if (!matcher->find(status) || U_FAILURE(status)) return;
        if (!fn(*matcher)) return;
    }
}

Match makeMatch(icu::RegexMatcher& m, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    Match match;
    match.start = static_cast<std::size_t>(m.start64(status));
    match.end = static_cast<std::size_t>(m.end64(status));
    if (U_FAILURE(status) || match.start > text.size() || match.end > text.size() || match.end < match.start) {
        match.start = match.end = 0;
        return match;
    }
    match.text = std::string(text.substr(match.start, match.end - match.start));
    int32_t count = m.groupCount();
    match.groups.reserve(static_cast<std::size_t>(count));
    for (int32_t g = 1; g <= count; ++g) {
        status = U_ZERO_ERROR;
        int64_t s = m.start64(g, status);
        int64_t e = m.end64(g, status);
        if (U_FAILURE(status) || s < 0 || e < s || static_cast<std::size_t>(e) > text.size()) {
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(std::string(text.substr(static_cast<std::size_t>(s),
                                                              static_cast<std::size_t>(e - s))));
        }
    }
    return match;
}

}  // namespace

void setSearchInterruption(bool (*givenUp)()) { searchInterruption.store(givenUp, std::memory_order_release); }

bool Regex::matches(std::string_view text) const {
    if (!valid()) return false;
    bool found = false;
    forEachMatch(*impl_->pattern, text, [&](icu::RegexMatcher&) {
        found = true;
        return false;
    });
    return found;
}

namespace {

// Where the line that holds `from` ends: the first character at or after it that "." does not
// match (line feed, vertical tab, form feed, carriage return, next line, line and paragraph
// separators), with its length in bytes; the text's end, of length 0, when there is none.
std::pair<std::size_t, std::size_t> lineBreakFrom(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) return {i, 1};
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return {i, 2};
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return {i, 3};
    }
    return {text.size(), 0};
}

}  // namespace

bool matchesInOrder(std::string_view text, const std::vector<const Regex*>& parts) {
    if (parts.empty()) return false;
    for (const Regex* part : parts)
        if (!part || !part->valid()) return false;
    Interruption interruption{searchInterruption.load(std::memory_order_acquire)};
    if (interruption.givenUp && interruption.givenUp()) return false;
    UTextPtr ut = openUtf8(text);
    if (!ut) return false;
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    for (const Regex* part : parts) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(part->impl_->pattern->matcher(status));
        if (U_FAILURE(status) || !matcher) return false;
        matcher->reset(ut.get());
        // Word boundaries and look-behinds see past a region's ends, as in the whole text.
        matcher->useTransparentBounds(true);
        matcher->useAnchoringBounds(false);
        if (interruption.givenUp && text.size() > positionsBetweenQuestions) {
            matcher->setFindProgressCallback(&keepSearching, &interruption, status);
            matcher->setTimeLimit(std::numeric_limits<int32_t>::max(), status);
            matcher->setMatchCallback(&keepMatching, &interruption, status);
        }
        matchers.push_back(std::move(matcher));
    }
    // Finds a match of part i in [from, to); its end, or nothing.
    const auto find = [&](std::size_t i, std::size_t from, std::size_t to) -> std::optional<std::pair<std::size_t, std::size_t>> {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher& m = *matchers[i];
        m.region(static_cast<int64_t>(from), static_cast<int64_t>(to), status);
        if (U_FAILURE(status) || !m.find(status) || U_FAILURE(status)) return std::nullopt;
        const int64_t start = m.start64(status), end = m.end64(status);
        if (U_FAILURE(status)) return std::nullopt;
        return std::pair{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
    };
    for (std::size_t from = 0; from <= text.size();) {
        const auto first = find(0, from, text.size());
        if (!first) return false;
        // Every later match of the first part on this line ends later, and so finds no more.
        const auto [lineEnd, breakLength] = lineBreakFrom(text, first->second);
        std::size_t end = first->second;
        bool all = true;
        for (std::size_t i = 1; i < parts.size() && all; ++i) {
            const auto next = find(i, end, lineEnd);
            all = next.has_value();
            if (all) end = next->second;
        }
        if (all) return true;
        if (breakLength == 0) return false;
        from = lineEnd + breakLength;
    }
    return false;
}

std::optional<Match> Regex::firstMatch(std::string_view text) const {
    if (!valid()) return std::nullopt;
    std::optional<Match> result;
    forEachMatch(*impl_->pattern, text, [&](icu::RegexMatcher& m) {
        result = makeMatch(m, text);
        return false;
    });
    return result;
}

std::vector<Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> result;
    if (!valid()) return result;
    forEachMatch(*impl_->pattern, text, [&](icu::RegexMatcher& m) {
        result.push_back(makeMatch(m, text));
        return true;
    });
    return result;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    if (!valid()) return std::string(text);
    // Expand "$n" and "\$" the way ICU's templates do, over our own match list so that the
    // untouched parts of the text stay byte-identical (invalid UTF-8 included).
    return replaceAllWith(text, [&](const Match& m) {
        std::string out;
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c == '\\' && i + 1 < replacement.size()) {
                out += replacement[++i];
            } else if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
                       replacement[i + 1] <= '9') {
                std::size_t n = 0;
                std::size_t j = i + 1;
                // Take as many digits as still name an existing group.
                while (j < replacement.size() && replacement[j] >= '0' && replacement[j] <= '9') {
                    std::size_t next = n * 10 + static_cast<std::size_t>(replacement[j] - '0');
                    if (j > i + 1 && next > m.groups.size()) break;
                    n = next;
                    ++j;
                }
                out += m.group(n);
                i = j - 1;
            } else {
                out += c;
            }
        }
        return out;
    });
}

std::vector<std::string> Regex::split(std::string_view text) const {
    std::vector<std::string> pieces;
    std::size_t last = 0;
    for (const Match& m : allMatches(text)) {
        if (m.end == m.start && m.start == last && m.start != 0) continue;
        pieces.emplace_back(text.substr(last, m.start - last));
        last = m.end;
    }
    pieces.emplace_back(text.substr(last));
    return pieces;
}

const Regex& regex(std::string_view pattern, bool caseInsensitive) {
    static std::shared_mutex mutex;
    static std::map<std::pair<std::string, bool>, std::unique_ptr<Regex>, std::less<>> cache;
    std::pair<std::string, bool> key(std::string(pattern), caseInsensitive);
    {
        std::shared_lock lock(mutex);
        auto it = cache.find(key);
        if (it != cache.end()) return *it->second;
    }
    auto compiled = std::make_unique<Regex>(pattern, caseInsensitive);
    std::unique_lock lock(mutex);
    auto [it, inserted] = cache.emplace(std::move(key), std::move(compiled));
    return *it->second;
}

bool matches(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    return regex(pattern, caseInsensitive).matches(text);
}

std::optional<Match> firstMatch(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    return regex(pattern, caseInsensitive).firstMatch(text);
}

std::vector<Match> allMatches(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    return regex(pattern, caseInsensitive).allMatches(text);
}

std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                       bool caseInsensitive) {
    return regex(pattern, caseInsensitive).replaceAll(text, replacement);
}

std::string escapePattern(std::string_view literal) {
    // \Q…\E quotes everything but a literal "\E", which is split out and escaped.
    std::string out = "\\Q";
    std::size_t pos = 0;
    while (true) {
        std::size_t found = literal.find("\\E", pos);
        if (found == std::string_view::npos) {
            out.append(literal.substr(pos));
            break;
        }
        out.append(literal.substr(pos, found - pos));
        out += "\\E\\\\E\\Q";
        pos = found + 2;
    }
    out += "\\E";
    return out;
}

// --- Code points ---

bool isValidUtf8(std::string_view text) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    return fromUtf32(toUtf32(text));
}

namespace {

// Decodes the scalars one at a time, ill-formed bytes as U+FFFD, until `visit` returns false.
template <typename Visit>
void decode(std::string_view text, Visit visit) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (!visit(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c))) return;
    }
}

}  // namespace

std::u32string toUtf32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    decode(text, [&](char32_t c) {
        out.push_back(c);
        return true;
    });
    return out;
}

void visitScalars(std::string_view text, const std::function<bool(char32_t)>& visit) { decode(text, visit); }

std::string fromCodePoint(char32_t c) {
    char buf[4];
    int32_t i = 0;
    [[maybe_unused]] UBool error = false;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), i, 4, static_cast<UChar32>(c), error);
    return std::string(buf, static_cast<std::size_t>(i));
}

std::string fromUtf32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) out += fromCodePoint(c);
    return out;
}

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isNumber(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool isDecimalDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool isLetterOrNumber(char32_t c) { return isLetter(c) || isNumber(c); }
bool isWhitespace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}
bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }
bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool isLowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

// --- Grapheme clusters ---

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    if (text.empty()) return bounds;
    // Plain ASCII without CR LF pairs has one character a byte: skip ICU for the common case.
    bool plain = text.find("\r\n") == std::string_view::npos;
    for (std::size_t i = 0; plain && i < text.size(); ++i) plain = static_cast<unsigned char>(text[i]) < 0x80;
    if (plain) {
        bounds.resize(text.size() + 1);
        for (std::size_t i = 1; i <= text.size(); ++i) bounds[i] = i;
        return bounds;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UTextPtr ut = openUtf8(text);
    if (U_FAILURE(status) || !it || !ut) {
        for (std::size_t i = 1; i <= text.size(); ++i) bounds.push_back(i);
        return bounds;
    }
    it->setText(ut.get(), status);
    // Given up as searches are; the bounds then end early at the text's end.
    const auto givenUp = searchInterruption.load(std::memory_order_acquire);
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
        bounds.push_back(static_cast<std::size_t>(p));
        if (givenUp && bounds.size() % 4096 == 0 && givenUp()) break;
    }
    if (bounds.back() != text.size()) bounds.push_back(text.size());
    return bounds;
}

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::size_t length(std::string_view text) {
    // Plain ASCII without CR LF pairs has one character a byte; skip ICU for the common case.
    if (isAscii(text) && text.find("\r\n") == std::string_view::npos) return text.size();
    return graphemeBoundaries(text).size() - 1;
}

std::vector<std::string> graphemes(std::string_view text) {
    auto b = graphemeBoundaries(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(text.substr(b[i], b[i + 1] - b[i]));
    return out;
}

std::string prefix(std::string_view text, std::size_t count) {
    auto b = graphemeBoundaries(text);
    if (count + 1 >= b.size()) return std::string(text);
    return std::string(text.substr(0, b[count]));
}

std::string shortened(std::string_view text, std::size_t characters, std::size_t lines) {
    if (characters == 0 || lines == 0) return {};
    std::size_t end = text.size();
    for (std::size_t at = 0, breaks = 0; (at = text.find('\n', at)) != std::string_view::npos; ++at) {
        if (++breaks == lines) {
            end = at;
            break;
        }
    }
    // Only the beginning is looked at (no character is longer than 64 bytes in practice), so a
    // megabyte of text costs no more than what is kept of it.
    end = std::min(end, characters * 64);
    std::string kept = sanitizeUtf8(text.substr(0, end));
    const std::vector<std::size_t> bounds = graphemeBoundaries(kept);
    const std::size_t count = bounds.size() - 1;
    if (end == text.size() && count <= characters) return kept;
    kept.resize(bounds[std::min(count, characters - 1)]);
    while (!kept.empty() && std::string_view(" \t\r\n").find(kept.back()) != std::string_view::npos) kept.pop_back();
    return kept + "\u2026";
}

std::string suffix(std::string_view text, std::size_t count) {
    auto b = graphemeBoundaries(text);
    std::size_t n = b.size() - 1;
    if (count >= n) return std::string(text);
    return std::string(text.substr(b[n - count]));
}

std::string dropFirst(std::string_view text, std::size_t count) {
    auto b = graphemeBoundaries(text);
    if (count + 1 >= b.size()) return {};
    return std::string(text.substr(b[count]));
}

std::string dropLast(std::string_view text, std::size_t count) {
    auto b = graphemeBoundaries(text);
    std::size_t n = b.size() - 1;
    if (count >= n) return {};
    return std::string(text.substr(0, b[n - count]));
}

std::string capitalizeFirst(std::string_view text) {
    auto b = graphemeBoundaries(text);
    if (b.size() < 2) return std::string(text);
    return upper(text.substr(0, b[1])) + std::string(text.substr(b[1]));
}

// --- Case ---

namespace {
// Plain ASCII maps byte by byte; everything else takes ICU's full, locale-independent mapping.
std::string mapCase(std::string_view text, bool toUpper) {
    if (isAscii(text)) {
        std::string out(text);
        const char from = toUpper ? 'a' : 'A';
        const char to = toUpper ? 'A' : 'a';
        for (char& c : out)
            if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
        return out;
    }
    icu::UnicodeString s = fromUtf8(text);
    if (toUpper) {
        s.toUpper(icu::Locale::getRoot());
    } else {
        s.toLower(icu::Locale::getRoot());
    }
    return toUtf8(s);
}
}  // namespace

std::string lower(std::string_view text) { return mapCase(text, false); }

std::string upper(std::string_view text) { return mapCase(text, true); }

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    icu::UnicodeString h = fromUtf8(haystack);
    icu::UnicodeString n = fromUtf8(needle);
    h.foldCase();
    n.foldCase();
    return h.indexOf(n) >= 0;
}

std::string foldCase(std::string_view text) {
    if (isAscii(text)) return lower(text);
    icu::UnicodeString s = fromUtf8(text);
    s.foldCase();
    return toUtf8(s);
}

bool equalsCaseInsensitive(std::string_view a, std::string_view b) {
    return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// --- Trimming and splitting ---

namespace {
bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\u000B' || c == U'\u000C' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}
}  // namespace

namespace {

// trimIf, reading valid UTF-8 only from its ends: a long text is not decoded whole to drop a few
// blanks. Text that is not valid UTF-8 is repaired as trimIf repairs it.
template <typename Drop>
std::string trimmed(std::string_view text, Drop drop) {
    if (!isValidUtf8(text)) return trimIf(text, drop);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t begin = 0, end = static_cast<int32_t>(text.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        if (!drop(static_cast<char32_t>(c))) break;
        begin = next;
    }
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!drop(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace

std::string trim(std::string_view text) {
    return trimmed(text, [](char32_t c) { return isWhitespace(c) && !isLineBreak(c); });
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimmed(text, [](char32_t c) { return isWhitespace(c); });
}

std::string trimCharacters(std::string_view text, std::u32string_view set) {
    return trimIf(text, [&](char32_t c) { return set.find(c) != std::u32string_view::npos; });
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            out.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    out.emplace_back(text.substr(start));
    return out;
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    if (separator.empty()) {
        out.emplace_back(text);
        return out;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) break;
        out.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    out.emplace_back(text.substr(start));
    return out;
}

namespace {

// Calls `word` with the byte range of each word in turn, until it returns false.
template <typename Word>
void forEachWord(std::string_view text, Word word) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    int32_t start = -1;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        const bool blank = c >= 0 && isWhitespace(static_cast<char32_t>(c));
        if (blank && start >= 0) {
            if (!word(std::size_t(start), std::size_t(at))) return;
            start = -1;
        } else if (!blank && start < 0) {
            start = at;
        }
    }
    if (start >= 0) word(std::size_t(start), text.size());
}

}  // namespace

std::vector<std::string> words(std::string_view text, std::size_t most) {
    std::vector<std::string> out;
    if (most == 0) return out;
    // Ill-formed bytes read as U+FFFD, as everywhere in the kit.
    forEachWord(text, [&](std::size_t start, std::size_t end) {
        out.push_back(sanitizeUtf8(text.substr(start, end - start)));
        return out.size() < most;
    });
    return out;
}

std::size_t wordCount(std::string_view text) {
    std::size_t count = 0;
    forEachWord(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::vector<std::string> sentences(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    UTextPtr ut = openUtf8(text);
    if (U_FAILURE(status) || !it || !ut) {
        std::string whole = trimWhitespaceAndNewlines(text);
        if (!whole.empty()) out.push_back(whole);
        return out;
    }
    it->setText(ut.get(), status);
    const auto givenUp = searchInterruption.load(std::memory_order_acquire);
    std::size_t read = 0;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string s = trimWhitespaceAndNewlines(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        if (!s.empty()) out.push_back(std::move(s));
        if (givenUp && ++read % 1024 == 0 && givenUp()) break;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out += parts[i];
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view p) { return text.substr(0, p.size()) == p; }
bool endsWith(std::string_view text, std::string_view s) {
    return text.size() >= s.size() && text.substr(text.size() - s.size()) == s;
}
bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }
bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles)
        if (contains(text, needle)) return true;
    return false;
}

// The needles in a trie of their bytes, each node linked to the node of its longest proper suffix
// that is in the trie too (Aho and Corasick): reading the text byte by byte moves through the
// trie, and a needle occurs where the node read so far, or a suffix of it, is the needle's.
std::vector<bool> containsEach(std::string_view text, const std::vector<std::string>& needles) {
    std::unordered_map<std::uint64_t, std::uint32_t> children;
    const auto child = [&](std::uint32_t node, unsigned char byte) -> std::optional<std::uint32_t> {
        auto found = children.find(std::uint64_t{node} << 8 | byte);
        if (found == children.end()) return std::nullopt;
        return found->second;
    };
    std::vector<std::uint32_t> ends;
    std::uint32_t nodes = 1;
    for (const std::string& needle : needles) {
        std::uint32_t node = 0;
        for (const char c : needle) {
            const auto [at, added] = children.try_emplace(std::uint64_t{node} << 8 | static_cast<unsigned char>(c), nodes);
            if (added) ++nodes;
            node = at->second;
        }
        ends.push_back(node);
    }
    // Suffix links in breadth-first order, which is also the order in which they are followed.
    std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> below(nodes);
    for (const auto& [key, node] : children) below[key >> 8].emplace_back(static_cast<unsigned char>(key & 0xFF), node);
    std::vector<std::uint32_t> suffix(nodes, 0), order{0};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t node = order[i];
        for (const auto& [byte, next] : below[node]) {
            order.push_back(next);
            if (node == 0) continue;
            std::uint32_t link = suffix[node];
            std::optional<std::uint32_t> step;
            while (!(step = child(link, byte)) && link != 0) link = suffix[link];
            suffix[next] = step.value_or(0);
        }
    }

    std::vector<bool> reached(nodes, false);
    reached[0] = true;
    const auto givenUp = searchInterruption.load(std::memory_order_acquire);
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (givenUp && i % 65536 == 65535 && givenUp()) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        std::optional<std::uint32_t> step;
        while (!(step = child(node, byte)) && node != 0) node = suffix[node];
        node = step.value_or(0);
        reached[node] = true;
    }
    // A node reached means its suffixes occur too; deepest first, so each passes it on once.
    for (std::size_t i = order.size(); i-- > 1;)
        if (reached[order[i]]) reached[suffix[order[i]]] = true;
    std::vector<bool> out;
    out.reserve(needles.size());
    for (const std::uint32_t end : ends) out.push_back(reached[end]);
    return out;
}

std::string replaceAllLiteral(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    return join(split(text, from), to);
}

// --- Numbers ---

std::optional<std::int64_t> parseInt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return std::nullopt;
    std::int64_t value = 0;
    std::string digits = negative ? "-" + std::string(text.substr(i)) : std::string(text.substr(i));
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace lumeno::text
