#pragma once

// The shared vocabulary of every rule that checks a plan against its request. These rules work
// on words, not meaning: fixed word lists, a small suffix-stripping stemmer, a word splitter, a
// loose word equivalence and an overlap measure. Everything is pure and total; the lists are
// built once, on first use, and never change.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::Lex {

// Word lists: lower-case and unstemmed, each written exactly as the rules that use it read it.
using WordSet = std::set<std::string, std::less<>>;

const WordSet& stop();
const std::vector<std::string>& changeVerbs();
const std::vector<std::string>& introduceVerbs();
const std::vector<std::string>& visibleThings();
const std::vector<std::string>& interfaceWords();
const std::vector<std::string>& observingWords();
const std::vector<std::string>& concreteOutcomeWords();
const std::vector<std::string>& vagueOutcomeWords();
const std::vector<std::string>& observeLeads();
const WordSet& phraseBreakers();
// The introduce verbs, the observe leads and the other verbs a clause may open with.
const WordSet& verbLexicon();

// The lower-cased word with at most one suffix rule applied ("retries" → "retry",
// "handled" → "handl", "this" → "thi").
std::string stem(std::string_view word);
// The stemmed words of the text, in order, repeats kept. Runs of letters and numbers; every
// other character (hyphen, underscore, slash, dot) splits. "timed out" reads as "timeout",
// apostrophes vanish ("don't" → "dont").
std::vector<std::string> words(std::string_view text);
// `words` without words of one character and without stop words.
std::vector<std::string> content(std::string_view text);

// Loose, symmetric equivalence: equal stems, stems that differ by a final "e", or stems of at
// least five characters that differ at most in their last character.
bool same(std::string_view a, std::string_view b);
// The share of `words` (repeats counted) that are `same` as some entry of `other`; 1 when
// `words` is empty.
double coverage(const std::vector<std::string>& words, const std::vector<std::string>& other);
bool mentions(const std::vector<std::string>& words, std::string_view word);

// The same tests on words passed through `stem` beforehand, for rules that compare the same
// words many times: same(a, b) == sameStems(stem(a), stem(b)). `stem` is not idempotent
// ("classes" → "class" → "clas"), so words from `words` or `content` are stemmed once more.
std::vector<std::string> stems(const std::vector<std::string>& words);
bool sameStems(std::string_view x, std::string_view y);
double coverageOfStems(const std::vector<std::string>& wordStems, const std::vector<std::string>& otherStems);
bool mentionsStem(const std::vector<std::string>& stems, std::string_view stem);
// One to three keys of a stem, such that stems that are `sameStems` share a key: the stem, the
// stem without a final "e", and for stems of five characters or more their first four bytes
// (which `sameStems` asks two long stems to share). Filing stems under their keys finds the ones
// a stem is the same as without comparing it with every one.
std::vector<std::string> stemKeys(std::string_view stem);
// A 64-bit summary of the opening bytes of stems: a stem that is `sameStems` with one of them
// has its `openingBit` set in the summary, so a clear bit rules a comparison out unmade.
std::uint64_t openings(const std::vector<std::string>& stems);
std::uint64_t openingBit(std::string_view stem);
// The words name a concrete outcome (broadly: also a vague one such as "handled gracefully").
bool prescribes(const std::vector<std::string>& words, bool broad);
bool observes(const std::vector<std::string>& words);
// The words name a programming interface (API, signature, endpoint, contract, protocol).
bool isInterface(const std::vector<std::string>& words);
// Status classes and codes named in the text, lower-cased, in order, repeats kept ("5xx", "404").
std::vector<std::string> statusClasses(std::string_view text);

}  // namespace lumeno::Lex
