/*
 * Cuts a plan line into clauses and puts the kept ones back together. A regular expression
 * proposes separators, and split cuts only where one ends a sentence, is a semicolon, or stands
 * before a word that startsVerbPhrase accepts. Each clause carries the separator before it, which
 * join writes back between the clauses that remain.
 */
#include "PromptEngineering/Clause.hpp"

#include "PromptEngineering/Lex.hpp"
#include "Text/Text.hpp"

#include <algorithm>

namespace lumeno {

namespace {

// The run of letters, digits and apostrophes right after a separator, lower-cased.
std::string followingWord(std::string_view t, std::size_t from) {
    // Only the word is decoded: a long line has a separator every few words.
    std::u32string run;
    text::visitScalars(t.substr(from), [&](char32_t c) {
        if (!(text::isLetter(c) || text::isDecimalDigit(c) || c == U'\'')) return false;
        run.push_back(c);
        return true;
    });
    return text::lower(text::fromUtf32(run));
}

bool isSentenceEnd(std::string_view t, const text::Match& separator) {
    if (separator.text.empty() || separator.start == 0) return false;
    // Four bytes hold any one UTF-8 scalar, and only the first scalar is read.
    std::u32string first = text::toUtf32(std::string_view(separator.text).substr(0, 4));
    if (first.empty() || !text::isWhitespace(first.front())) return false;
    char before = t[separator.start - 1];
    return before == '.' || before == '!' || before == '?';
}

// A single upper-case scalar, or a character that equals its upper-cased form and has case.
bool startsUpperCase(std::string_view original) {
    auto characters = text::graphemes(original);
    if (characters.empty()) return false;
    const std::string& first = characters.front();
    std::u32string scalars = text::toUtf32(first);
    if (scalars.size() == 1 && text::isUppercase(scalars.front())) return true;
    // The second test keeps out characters without case: "3" equals its upper-cased form but also
    // its lower-cased one.
    return text::upper(first) == first && text::lower(first) != first;
}

}  // namespace

std::vector<Clause> Clause::split(std::string_view line) {
    const std::string t = text::trimWhitespaceAndNewlines(line);
    static const text::Regex separators(
        ";\\s*|(?<=[.!?])\\s+(?=[A-Za-z])|,\\s*(?:and\\s+|then\\s+|but\\s+)?|\\s+(?:and|then|while|but|so that)\\s+",
        true);
    std::vector<Clause> clauses;
    std::size_t cursor = 0;
    std::string pendingLead;
    // Reads cursor and pendingLead as they stand, so both may move on only after the call.
    auto emit = [&](std::size_t end) {
        std::string piece = text::trim(std::string_view(t).substr(cursor, end - cursor));
        if (!piece.empty()) clauses.push_back({std::move(piece), pendingLead});
    };
    for (const text::Match& m : separators.allMatches(t)) {
        // An uncut separator stays inside its clause. "Fix login, also log errors" is cut because
        // "also" opens a phrase, giving "Fix login" and "also log errors" with lead ", ".
        bool cut = isSentenceEnd(t, m) || text::startsWith(m.text, ";") || startsVerbPhrase(followingWord(t, m.end));
        if (!cut) continue;
        emit(m.start);
        // The separator leads the next clause even when the piece before it was empty.
        pendingLead = m.text;
        cursor = m.end;
    }
    emit(t.size());
    // Reached when nothing but separators or blanks was there: ";" comes back whole as one clause.
    if (clauses.empty()) return {{t, ""}};
    return clauses;
}

bool Clause::startsVerbPhrase(std::string_view word) {
    if (word.empty()) return false;
    static const std::vector<std::string> connectives{"also", "additionally", "plus", "finally", "next", "first"};
    if (std::find(connectives.begin(), connectives.end(), word) != connectives.end()) return true;
    const auto& verbs = Lex::verbLexicon();
    if (std::any_of(verbs.begin(), verbs.end(), [&](const std::string& v) { return Lex::same(v, word); })) return true;
    // The length test keeps short nouns such as "king" from counting as verbs.
    return text::endsWith(word, "ing") && text::length(word) >= 5;
}

std::optional<std::string> Clause::join(const std::vector<Clause>& clauses, std::string_view original) {
    if (clauses.empty()) return std::nullopt;
    std::string result;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        std::string piece = text::trimCharacters(clauses[i].text, U" ;,");
        if (i == 0) {
            if (startsUpperCase(original)) piece = text::capitalizeFirst(piece);
        } else {
            result += clauses[i].lead.empty() ? std::string(" ") : clauses[i].lead;
        }
        result += piece;
    }
    // Restores the period that went with a dropped last clause.
    if (text::endsWith(text::trimWhitespaceAndNewlines(original), ".") && !text::endsWith(result, ".")) result += ".";
    return result;
}

}  // namespace lumeno
