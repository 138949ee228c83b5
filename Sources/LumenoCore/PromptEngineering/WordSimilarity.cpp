/*
 * Judges whether lines of text say the same thing by the words they share. A line is lower-cased,
 * cut into words, folded to simple singulars and kept as a set, so neither word order nor repeats
 * count; similarity measures the overlap of two sets, coverage the part of one found in the other.
 * The overloads on `Words` and `ConstraintReading` work on sets read beforehand, so a line
 * compared many times need be read only once. The list filters and the constraint comparison build
 * on these, and the default role sentence is composed here too.
 */
#include "PromptEngineering/PromptOptimizer.hpp"

#include "PromptEngineering/LineIndex.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace lumeno {

namespace {

// A word character by its first code point, so that a letter with combining marks stays one letter.
bool isWordCharacter(const std::string& grapheme) {
    std::u32string cps = text::toUtf32(grapheme);
    return !cps.empty() && text::isLetterOrNumber(cps.front());
}

// The first rule that fits wins: "queries" becomes "query", while "ties" is too short for the
// "ies" rule and loses only its "s". The result need not be a real word ("class" gives "clas"),
// since both sides of a comparison are folded alike. Lengths count characters, not bytes.
std::string normalizedWord(const std::vector<std::string>& characters) {
    static const std::unordered_set<std::string> paginationForms{"paginate", "pagination", "paginated", "paginating"};
    const auto joined = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += characters[i];
        return out;
    };
    const std::size_t n = characters.size();
    std::string word = joined(n);
    if (paginationForms.count(word)) return "paginate";
    if (n >= 5 && characters[n - 3] == "i" && characters[n - 2] == "e" && characters[n - 1] == "s")
        return joined(n - 3) + "y";
    if (n >= 4 && characters[n - 1] == "s") return joined(n - 1);
    return word;
}

// Calls fn with the characters of each lower-cased run of letters and numbers.
template <typename F>
void forEachWord(std::string_view text, F&& fn) {
    std::vector<std::string> current;
    for (std::string& character : text::graphemes(text::lower(text::sanitizeUtf8(text)))) {
        if (isWordCharacter(character)) {
            current.push_back(std::move(character));
        } else if (!current.empty()) {
            // Any other character ends a word, so "don't" arrives as "don" and "t". The vector is
            // reused for the next word, so fn must copy what it keeps.
            fn(current);
            current.clear();
        }
    }
    // Text that ends in a word has no separator after it to hand that word over.
    if (!current.empty()) fn(current);
}

std::size_t sharedCount(const std::set<std::string>& a, const std::set<std::string>& b) {
    // Plain references, not a structured binding: clang 14 (the fuzz build) cannot capture one.
    const auto& smaller = a.size() <= b.size() ? a : b;
    const auto& larger = a.size() <= b.size() ? b : a;
    return static_cast<std::size_t>(
        std::count_if(smaller.begin(), smaller.end(), [&](const std::string& w) { return larger.count(w) > 0; }));
}

// An object's words as written, without stemming, and without articles.
std::set<std::string> objectWords(std::string_view objectText) {
    std::set<std::string> words;
    forEachWord(objectText, [&](const std::vector<std::string>& characters) {
        std::string word = text::join(characters, "");
        // An object made only of articles ends up empty, which `sameConstraint` takes as no object
        // to compare.
        if (word != "a" && word != "an" && word != "the") words.insert(std::move(word));
    });
    return words;
}

const std::unordered_set<std::string>& stopWords() {
    // Negations are in the list, so content words do not carry them: "do not log errors" and "log
    // errors" both give "error" and "log".
    static const std::unordered_set<std::string> words{
        "a", "an", "the", "to", "of", "for", "and", "or", "do", "does",
        "not", "no", "is", "are", "be", "with", "during", "up", "on", "in",
    };
    return words;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// Only the ends are trimmed and words are not folded: "- Run tests." and "run tests" share a key,
// "run test" has another. A line break at an end stops the trimming there.
std::string dedupeKey(const std::string& item) {
    return text::trimIf(text::lower(item), [](char32_t c) {
        return text::isPunctuation(c) || (text::isWhitespace(c) && !isLineBreak(c));
    });
}

}  // namespace

std::set<std::string> PromptOptimizer::normalizedWords(std::string_view text) {
    // As Lex::words: every line compared passes through here.
    RunCancellation::check();
    std::set<std::string> words;
    forEachWord(text, [&](const std::vector<std::string>& characters) { words.insert(normalizedWord(characters)); });
    return words;
}

std::set<std::string> PromptOptimizer::contentWords(std::string_view text) {
    std::set<std::string> words = normalizedWords(text);
    std::erase_if(words, [](const std::string& w) { return stopWords().contains(w); });
    return words;
}

bool PromptOptimizer::similarOverlap(std::size_t sizeA, std::size_t sizeB, std::size_t shared) {
    // A line without content words is similar to nothing, not even to another such line; this also
    // keeps the division below from being 0 / 0.
    if (sizeA == 0 || sizeB == 0) return false;
    // Shared words are in both sizes, so they are taken off once: sets of 4 and 5 words sharing 3
    // hold 6 different words, a share of 0.5.
    const std::size_t either = sizeA + sizeB - shared;
    return static_cast<double>(shared) / static_cast<double>(either) >= similarityShare;
}

bool PromptOptimizer::semanticallySimilar(std::string_view a, std::string_view b) {
    const std::set<std::string> wordsA = contentWords(a);
    const std::set<std::string> wordsB = contentWords(b);
    return similarOverlap(wordsA.size(), wordsB.size(), sharedCount(wordsA, wordsB));
}

// Not symmetric: "cache results" is covered fully by "cache the results on disk", which is itself
// covered only 2/3 the other way. The stop words left in b do no harm, as none of a's content
// words can equal one.
double PromptOptimizer::groundedWordCoverage(std::string_view a, std::string_view b) {
    const std::set<std::string> wordsA = contentWords(a);
    if (wordsA.empty()) return 0;
    return static_cast<double>(sharedCount(wordsA, normalizedWords(b))) / static_cast<double>(wordsA.size());
}

PromptOptimizer::Words PromptOptimizer::wordsOf(std::string_view text) {
    Words words{normalizedWords(text), {}};
    words.content = words.all;
    std::erase_if(words.content, [](const std::string& w) { return stopWords().contains(w); });
    return words;
}

bool PromptOptimizer::semanticallySimilar(const Words& a, const Words& b) {
    return similarOverlap(a.content.size(), b.content.size(), sharedCount(a.content, b.content));
}

double PromptOptimizer::groundedWordCoverage(const Words& a, const Words& b) {
    if (a.content.empty()) return 0;
    return static_cast<double>(sharedCount(a.content, b.all)) / static_cast<double>(a.content.size());
}

std::vector<std::string> PromptOptimizer::dedupe(const std::vector<std::string>& items) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    for (const std::string& item : items)
        if (seen.insert(dedupeKey(item)).second) kept.push_back(item);
    return kept;
}

std::vector<std::string> PromptOptimizer::nonRedundant(const std::vector<std::string>& items, const std::vector<std::string>& others) {
    // The others and every item kept so far, in one index.
    LineIndex seen(LineIndex::Match::similar, others, items);
    std::vector<std::string> kept;
    for (const std::string& item : items) {
        RunCancellation::check();
        if (seen.any(item)) continue;
        kept.push_back(item);
        // Only kept items join the index, so a dropped item does not suppress a later one that
        // resembles it alone. Adding comes after the test, or the item would be compared with
        // itself.
        seen.add(item);
    }
    return kept;
}

bool PromptOptimizer::sameConstraint(std::string_view a, std::string_view b) {
    return sameConstraint(readConstraint(a), readConstraint(b));
}

PromptOptimizer::ConstraintReading PromptOptimizer::readConstraint(std::string_view line) {
    ConstraintReading reading{wordsOf(line), std::nullopt};
    const auto directives = SemanticValidator::directives(text::sanitizeUtf8(line));
    // With no directive, or several, there is no single verb and object to compare, and the line
    // is judged by its words alone.
    if (directives.size() == 1)
        reading.directive =
            ConstraintReading::Directive{directives[0].kind, directives[0].verb, objectWords(directives[0].objectText)};
    return reading;
}

bool PromptOptimizer::sameConstraint(const ConstraintReading& a, const ConstraintReading& b) {
    if (semanticallySimilar(a.words, b.words)) return true;
    if (a.directive && b.directive && a.directive->kind == b.directive->kind && a.directive->verb == b.directive->verb) {
        const std::set<std::string>& objectA = a.directive->object;
        const std::set<std::string>& objectB = b.directive->object;
        if (!objectA.empty() && !objectB.empty()) {
            const double shared = static_cast<double>(sharedCount(objectA, objectB));
            // Dividing by the larger object stops a short one from matching every longer one that
            // contains it: 2 shared words of 2 and 3 pass at 0.67, of 2 and 4 fail at 0.5.
            if (shared / static_cast<double>(std::max(objectA.size(), objectB.size())) >= 0.65) return true;
        }
    }
    // Both directions must hold, so a short line inside a much longer one is not the same
    // constraint.
    return groundedWordCoverage(a.words, b.words) >= 0.75 && groundedWordCoverage(b.words, a.words) >= 0.75;
}

std::string PromptOptimizer::defaultRole(const RetrievedContext& context) {
    std::string detail;
    // Languages are named only when no framework is known; frameworks are cut to the first four,
    // languages are not.
    if (!context.frameworks.empty()) {
        std::vector<std::string> firstFour = context.frameworks;
        if (firstFour.size() > 4) firstFour.resize(4);
        detail = " (" + text::join(firstFour, ", ") + ")";
    } else if (!context.languages.empty()) {
        detail = " (" + text::join(context.languages, ", ") + ")";
    }
    const std::string repository = context.workspaceName.empty() ? "current" : "`" + context.workspaceName + "`";
    return "You are a senior engineer working in the " + repository + " repository" + detail +
           ". Make focused, production-quality changes that follow the existing patterns.";
}

}  // namespace lumeno
