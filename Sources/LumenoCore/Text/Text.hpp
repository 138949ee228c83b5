#pragma once

// The text kit: every rule that speaks of letters, words, sentences, lengths, case or regular
// expressions goes through here, so that the whole program agrees on what a "character" is
// (an extended grapheme cluster) and on one regular-expression dialect (ICU's). ICU types never
// leave this file's implementation.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::text {

// One match of a regular expression. Offsets are byte offsets into the searched UTF-8 text.
struct Match {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;
    // Capture groups 1…n; a group that did not take part in the match is absent.
    std::vector<std::optional<std::string>> groups;

    // Group n (0 is the whole match); empty text when the group did not take part.
    std::string group(std::size_t n) const;
};

// A compiled ICU regular expression. A pattern that fails to compile is kept as an invalid
// regex that never matches, so that rules built from fixed tables can never throw.
// Immutable after construction and safe to share between threads.
class Regex {
public:
    explicit Regex(std::string_view pattern, bool caseInsensitive = false);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool valid() const;
    const std::string& pattern() const { return pattern_; }

    // True when one match exists anywhere in the text.
    bool matches(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Replaces every match by the template, where "$1" names capture group 1.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    // Replaces every match by the result of the function.
    template <typename F>
    std::string replaceAllWith(std::string_view text, F&& fn) const {
        std::string out;
        std::size_t last = 0;
        for (const Match& m : allMatches(text)) {
            out.append(text.substr(last, m.start - last));
            out += fn(m);
            last = m.end;
        }
        out.append(text.substr(last));
        return out;
    }
    // The pieces between matches (empty pieces kept).
    std::vector<std::string> split(std::string_view text) const;

private:
    friend bool matchesInOrder(std::string_view text, const std::vector<const Regex*>& parts);

    struct Impl;
    std::string pattern_;
    std::unique_ptr<Impl> impl_;
};

// Whether the parts match one after another on one line: a match of each part, in order, that
// begins where the match before it ended or later, with no line break (one of those that "."
// does not match) between them. That is what the one pattern of the parts joined by ".*" finds,
// but in one pass however often each part occurs, where that pattern's search holds every match
// of its first part against the rest of its line (and, of more parts, every pair and triple).
// The same answer needs parts that match no line break, and whose first match from a place ends
// no later than any other match from there (plain words, alternatives of words: "\bno\b",
// "(?:bugs|issues)"), as the search takes the earliest end of each part on a line and moves on.
// An invalid part never matches. Given up as searches are (setSearchInterruption).
bool matchesInOrder(std::string_view text, const std::vector<const Regex*>& parts);

// Work that can be given up (an optimization run, whose user may press Cancel) names once how
// to ask whether the work of the calling thread was given up. Every search asks it before it
// starts, and over a long text every few hundred places as it goes; one that was given up ends
// early with the matches it found so far (none, when given up before it started). The work it
// serves then ends at its next check, and never uses what a cut search found. Until a question
// is named, no search is given up.
void setSearchInterruption(bool (*givenUp)());

// A pattern compiled once per process and kept for its lifetime; for patterns built from
// data (a phrase escaped into a pattern) as well as fixed ones. Thread-safe.
const Regex& regex(std::string_view pattern, bool caseInsensitive = false);
// Shorthands over the shared cache.
bool matches(std::string_view text, std::string_view pattern, bool caseInsensitive = false);
std::optional<Match> firstMatch(std::string_view text, std::string_view pattern, bool caseInsensitive = false);
std::vector<Match> allMatches(std::string_view text, std::string_view pattern, bool caseInsensitive = false);
std::string replaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                       bool caseInsensitive = false);
// The pattern that matches exactly this literal text.
std::string escapePattern(std::string_view literal);

// --- Characters and code points ---
// Invalid UTF-8 sequences become U+FFFD; valid text is returned unchanged.
std::string sanitizeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);
std::u32string toUtf32(std::string_view text);
// The scalars of toUtf32(text), decoded one at a time until `visit` returns false, so that a
// look at the start of a long text costs only what it reads.
void visitScalars(std::string_view text, const std::function<bool(char32_t)>& visit);
std::string fromUtf32(std::u32string_view text);
std::string fromCodePoint(char32_t c);

bool isLetter(char32_t c);
bool isNumber(char32_t c);      // any Unicode number (decimal digits and others)
bool isDecimalDigit(char32_t c);
bool isLetterOrNumber(char32_t c);
bool isWhitespace(char32_t c);  // white space and line breaks
bool isPunctuation(char32_t c);
bool isUppercase(char32_t c);
bool isLowercase(char32_t c);

// --- Grapheme clusters (user-perceived characters) ---
// Byte offsets of every character boundary, 0 and text.size() included (so an empty text
// gives {0}); lets a scanner walk characters as views without copying each one. Given up as
// searches are (setSearchInterruption), they jump to text.size() where they were given up.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
std::size_t length(std::string_view text);
std::vector<std::string> graphemes(std::string_view text);
std::string prefix(std::string_view text, std::size_t count);
std::string suffix(std::string_view text, std::size_t count);
std::string dropFirst(std::string_view text, std::size_t count = 1);
std::string dropLast(std::string_view text, std::size_t count = 1);
// At most `characters` characters and `lines` lines of a text from elsewhere, ending in "…"
// where it was cut, for a small place such as a tooltip; not valid UTF-8 is repaired.
std::string shortened(std::string_view text, std::size_t characters, std::size_t lines);
// The first character of the text upper-cased, the rest unchanged.
std::string capitalizeFirst(std::string_view text);

// --- Case ---
// Full, locale-independent Unicode case mapping ("ß" upper-cases to "SS").
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// Locale-aware, case-insensitive containment (an empty needle is not contained).
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
// Unicode default case folding, the form containsCaseInsensitive compares in: when one needle is
// sought in many texts, fold each once and compare with contains().
std::string foldCase(std::string_view text);
bool equalsCaseInsensitive(std::string_view a, std::string_view b);

// --- Trimming and splitting ---
std::string trim(std::string_view text);                  // spaces and tabs (no line breaks)
std::string trimWhitespaceAndNewlines(std::string_view text);
// Trims every leading and trailing code point for which the predicate holds.
template <typename Pred>
std::string trimIf(std::string_view text, Pred pred) {
    std::u32string cps = toUtf32(text);
    std::size_t b = 0, e = cps.size();
    while (b < e && pred(cps[b])) ++b;
    while (e > b && pred(cps[e - 1])) --e;
    return fromUtf32(std::u32string_view(cps).substr(b, e - b));
}
std::string trimCharacters(std::string_view text, std::u32string_view set);
// Lines split at "\n", "\r\n" (one break) and "\r"; every break splits, so "a\n" gives
// ["a", ""].
std::vector<std::string> lines(std::string_view text);
// Splits at every occurrence of the separator; empty pieces kept.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Words: runs of characters that are not white space or line breaks; only the first `most` of
// them when a number is given, read no further than they reach.
std::vector<std::string> words(std::string_view text, std::size_t most = SIZE_MAX);
// How many words the text has, without making them.
std::size_t wordCount(std::string_view text);
// Sentences by Unicode sentence segmentation, each trimmed of white space, empty ones dropped.
// A long text's segmentation is given up as its searches are (setSearchInterruption).
std::vector<std::string> sentences(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);
// Whether any of the needles is contained: the plain substring test of keyword tables.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles);
// Whether the text contains each of the needles, as contains(text, needle) says of each, in one
// pass over the text however many needles there are. Given up as searches are
// (setSearchInterruption), with what it found so far.
std::vector<bool> containsEach(std::string_view text, const std::vector<std::string>& needles);
std::string replaceAllLiteral(std::string_view text, std::string_view from, std::string_view to);

// --- Numbers ---
// A whole number of optional sign and decimal digits only; nothing when it does not fit.
std::optional<std::int64_t> parseInt(std::string_view text);

}  // namespace lumeno::text
