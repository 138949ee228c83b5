#include "PromptEngineering/Lex.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <set>

namespace lumeno::SemanticValidator {

namespace {

using Kind = Directive::Kind;

std::string straightenApostrophes(std::string_view text) { return text::replaceAllLiteral(text, "\u2019", "'"); }

bool isNewline(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\u000B' || c == U'\u000C' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// Every line break cuts on its own, so a CR LF pair leaves an empty line between.
std::vector<std::string> newlineSeparated(std::string_view text) {
    std::vector<std::string> out;
    std::u32string line;
    for (char32_t c : text::toUtf32(text)) {
        if (isNewline(c)) {
            out.push_back(text::fromUtf32(line));
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    out.push_back(text::fromUtf32(line));
    return out;
}

// Cuts at every match by putting a marker in its place, so that a marker already in the text
// cuts as well; empty pieces are dropped.
std::vector<std::string> cutAt(const text::Regex& pattern, std::string_view text, std::string_view marker) {
    std::vector<std::string> out;
    for (std::string& piece : text::split(pattern.replaceAll(text, marker), marker))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

const text::Regex& listSeparators() {
    static const text::Regex separators("\\s*,\\s*(?:and\\s+|or\\s+)?|\\s+(?:and|or)\\s+", true);
    return separators;
}

// The items of a listed object or test case: "the header, footer and sidebar".
std::vector<std::string> listItems(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& piece : listSeparators().split(text)) {
        std::string item = text::trim(piece);
        if (!item.empty()) out.push_back(std::move(item));
    }
    return out;
}

using Words = std::set<std::string, std::less<>>;

// Whether a piece after a list separator opens a clause of its own ("read it from the
// database", "the reports read them by name", "we had outages") rather than naming one more
// item of the object. Only plain signs count, a subject pronoun or a verb with an object of
// its own, so that listed nouns that double as verbs ("footer or search", "analytics or
// tracking") stay items.
bool opensClause(std::string_view piece) {
    static const text::Regex wordPattern("[\\w']+");
    static const Words leadingAdverbs{"just", "simply", "instead", "rather", "always", "also"};
    static const Words subjects{"i", "we", "you", "they", "he", "she", "it", "there"};
    static const Words determiners{"the", "a", "an", "this", "that", "these", "those", "our", "my", "your", "their", "its"};
    static const Words auxiliaries{"is",  "are",   "was",    "were", "will", "would", "can", "could", "should",
                                   "must", "might", "may", "do",   "does", "did",   "has", "have",  "had"};
    static const Words relatives{"that", "which", "who", "whose", "where", "when"};
    std::vector<std::string> w;
    for (const text::Match& m : wordPattern.allMatches(text::lower(piece))) w.push_back(m.text);
    std::size_t first = 0;
    while (first < w.size() && leadingAdverbs.contains(w[first])) ++first;
    w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(first));
    if (w.size() < 2) return false;
    // A verb is followed by its object: "them" after any word, "it" after the piece's first
    // word ("load it"), or either or a determiner after a verb of the lexicon. Later in a
    // piece "it" may open a relative clause instead ("the files it reads").
    auto verbAt = [&](std::size_t p) {
        if (p + 1 >= w.size()) return false;
        const std::string& next = w[p + 1];
        if (next == "them" || (p == 0 && next == "it")) return true;
        return Lex::verbLexicon().contains(w[p]) && (next == "it" || determiners.contains(next));
    };
    if (subjects.contains(w[0]) || verbAt(0)) return true;
    if (!determiners.contains(w[0])) return false;
    // "the reports read them", "the columns are used": a short subject, then its verb; a
    // relative pronoun ends the subject's own noun phrase ("the part that is pinned").
    for (std::size_t p = 2; p < w.size() && p <= 4 && !relatives.contains(w[p]); ++p)
        if (auxiliaries.contains(w[p]) || verbAt(p)) return true;
    return false;
}

// The object up to the first piece that opens a clause of its own: in "don't rename the
// columns, the reports read them by name" the reason is no column.
std::string objectBeforeNewClause(const std::string& object) {
    const std::vector<text::Match> cuts = listSeparators().allMatches(object);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1].start : object.size();
        if (opensClause(std::string_view(object).substr(cuts[i].end, end - cuts[i].end)))
            return object.substr(0, cuts[i].start);
    }
    return object;
}

bool isVagueObject(std::string_view text) {
    static const std::vector<std::string> vague{"anything", "everything", "stuff", "things"};
    std::string key = text::lower(text::trim(text));
    return std::find(vague.begin(), vague.end(), key) != vague.end();
}

std::string normalizedBreakTarget(std::string_view target) {
    return isVagueObject(target) ? "existing behavior" : text::trim(target);
}

// The directive(s) one matched form states about its object.
struct Maker {
    const std::string& clause;
    Kind kind;
    std::string lead;
    std::string verb;
    std::optional<std::int64_t> limit = std::nullopt;
    std::string unit = {};

    Directive directive(const std::string& x, const std::string& originalClause) const {
        static const text::Regex breaking("(?i)^breaking\\s+(.+)$");
        if (kind == Kind::preserve && text::containsCaseInsensitive(lead, "without")) {
            // "without changing the API or breaking the tests": the second item forbids breaking.
            if (auto m = breaking.firstMatch(x)) {
                std::string target = normalizedBreakTarget(m->group(1));
                return {Kind::prohibit, "without breaking " + target, "break", Lex::content(target), target,
                        std::nullopt, ""};
            }
        }
        return {kind, originalClause, Lex::stem(verb), Lex::content(x), x, limit, unit};
    }

    std::vector<Directive> make(std::string_view object) const {
        static const text::Regex leadingUp("(?i)^up\\s+");
        // "don't screw up the layout" keeps "the layout".
        std::string o = leadingUp.replaceAll(object, "");
        if (kind == Kind::limit) return {directive(o, clause)};
        o = objectBeforeNewClause(o);
        if ((kind == Kind::preserve || (kind == Kind::prohibit && Lex::same(verb, "break"))) && isVagueObject(o))
            o = "existing behavior";
        std::vector<std::string> items = listItems(o);
        if (items.empty()) return {};
        if (items.size() == 1) return {directive(o, clause)};
        std::vector<Directive> out;
        for (const std::string& item : items) out.push_back(directive(item, text::trim(lead + " " + item)));
        return out;
    }
};

}  // namespace

std::vector<std::string> Directive::core() const {
    std::vector<std::string> out;
    if (!verb.empty()) out.push_back(verb);
    out.insert(out.end(), object.begin(), object.end());
    return out;
}

std::vector<std::string> clauses(std::string_view input) {
    static const text::Regex sentenceEnd("(?<=[.!?])\\s+");
    static const text::Regex connective(
        "(?:,\\s*(?:and\\s+|but\\s+)?|\\s+but\\s+|\\s+and\\s+|;\\s*|\\s+(?=without\\b))"
        "(?=(?:don'?t|do not|never|keep|max(?:imum)?\\b|at most|up to|no more than|without|must|avoid|preserve|"
        "leave|only|no\\s|test|ensure|make sure|add|implement|create|build|write|run|fix|update|make|refactor|use|"
        "support|handle|include|report|then))",
        true);
    std::vector<std::string> out;
    for (const std::string& line : newlineSeparated(straightenApostrophes(input))) {
        for (const std::string& sentence : cutAt(sentenceEnd, line, "\u0002")) {
            RunCancellation::check();
            // List bullets go with the surrounding blanks.
            std::string bare = text::trimIf(sentence, [](char32_t c) {
                return c == U'-' || c == U'*' || c == U'\u2022' || text::isWhitespace(c);
            });
            if (bare.empty()) continue;
            for (const std::string& piece : cutAt(connective, bare, "\u0001")) {
                std::string clause = text::trimIf(piece, [](char32_t c) {
                    return text::isWhitespace(c) || std::u32string_view(U" .,;:!").find(c) != std::u32string_view::npos;
                });
                if (!clause.empty()) out.push_back(std::move(clause));
            }
        }
    }
    return out;
}

std::vector<Directive> parse(std::string_view rawClause) {
    RunCancellation::check();
    const std::string c = text::trimWhitespaceAndNewlines(straightenApostrophes(rawClause));
    // "don't simply add a timeout": the adverb stays with the lead, the verb is the word after it.
    static const std::string negationAdverb = "(?:\\s+(?:just|simply|ever|even))?";
    static const text::Regex messUp("^(?:don'?t|do not)\\s+mess up\\s+(.+)$", true);
    static const text::Regex negated(
        "^((?:please\\s+)?(?:don'?t|do not|never|avoid|must not|should not|shouldn'?t)" + negationAdverb + ")\\s+(\\w+)"
        "\\s*(.*)$",
        true);
    static const text::Regex without("^(without" + negationAdverb + ")\\s+(\\w+)\\s*(.*)$", true);
    static const text::Regex keep("^(keep|preserve|leave|maintain|retain)\\s+(.*?)(?:\\s+(?:unchanged|as is|the same))?$",
                                  true);
    static const text::Regex atMost("^(?:max(?:imum)?(?:\\s+of)?|at most|up to|no more than|limited to)\\s+(\\d+)\\s+(\\w+)",
                                    true);

    if (auto m = messUp.firstMatch(c)) return Maker{c, Kind::preserve, "", ""}.make(m->group(1));
    if (auto m = negated.firstMatch(c)) {
        std::string verb = m->group(2);
        std::string lead = m->group(1) + " " + verb;
        if (Lex::mentions(Lex::changeVerbs(), verb)) return Maker{c, Kind::preserve, lead, ""}.make(m->group(3));
        return Maker{c, Kind::prohibit, lead, verb}.make(m->group(3));
    }
    if (auto m = without.firstMatch(c)) {
        std::string verb = m->group(2);
        std::string lead = m->group(1) + " " + verb;
        if (Lex::same(verb, "break")) return Maker{c, Kind::prohibit, lead, verb}.make(m->group(3));
        if (Lex::mentions(Lex::changeVerbs(), verb)) return Maker{c, Kind::preserve, lead, ""}.make(m->group(3));
        return Maker{c, Kind::prohibit, lead, verb}.make(m->group(3));
    }
    if (auto m = keep.firstMatch(c); m && !m->group(2).empty())
        return Maker{c, Kind::preserve, m->group(1), ""}.make(m->group(2));
    if (auto m = atMost.firstMatch(c)) {
        // A number too large for an integer sets no limit rather than a wrapped one.
        auto n = text::parseInt(m->group(1));
        if (!n) return {};
        return Maker{c, Kind::limit, "", "", n, m->group(2)}.make(m->group(2));
    }
    return {};
}

std::vector<Directive> directives(std::string_view text) {
    std::vector<Directive> out;
    for (const std::string& clause : clauses(text)) {
        RunCancellation::check();
        std::vector<Directive> found = parse(clause);
        out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return out;
}

std::vector<Scenario> testScenarios(std::string_view text) {
    static const text::Regex naming("^tests?\\s+(?:the\\s+)?(.+)$", true);
    static const std::vector<std::string> vagueLeads{"that", "it", "if", "whether", "everything", "all"};
    const std::vector<std::string> cs = clauses(text);
    for (const std::string& c : cs) {
        auto m = naming.firstMatch(c);
        if (!m) continue;
        std::string g = m->group(1);
        const std::string lowered = text::lower(g);
        for (std::string_view suffix : {" cases", " case", " scenarios", " scenario"}) {
            if (text::endsWith(lowered, suffix)) {
                g = text::dropLast(g, suffix.size());
                break;
            }
        }
        std::vector<std::string> names = listItems(g);
        if (names.empty() || names.size() > 6) continue;
        bool qualifies = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
            std::vector<std::string> nameWords;
            for (std::string& w : text::split(name, " "))
                if (!w.empty()) nameWords.push_back(std::move(w));
            if (nameWords.size() > 4) return false;
            return nameWords.empty() ||
                   std::find(vagueLeads.begin(), vagueLeads.end(), text::lower(nameWords.front())) == vagueLeads.end();
        });
        if (!qualifies) continue;

        std::vector<std::string> others;
        std::copy_if(cs.begin(), cs.end(), std::back_inserter(others), [&](const std::string& o) { return o != c; });
        const std::vector<std::string> rest = Lex::content(text::join(others, " "));
        std::vector<Scenario> out;
        for (const std::string& name : names) out.push_back({name, Lex::coverage(Lex::content(name), rest) >= 0.5});
        return out;
    }
    return {};
}

std::optional<std::string> failureSubject(std::string_view text) {
    static const text::Regex failure(
        "(?i)\\b(?:fail|fails|failing|failed|errors?|crash(?:es)?|breaks?)\\s+(?:on|with|due to|from|when|after|"
        "during)\\s+(?:a\\s+|an\\s+|the\\s+)?(\\w+)");
    auto m = failure.firstMatch(text);
    if (!m) return std::nullopt;
    return m->group(1);
}

std::optional<std::string> requestedAddition(std::string_view text) {
    static const text::Regex addition(
        "(?i)\\b(?:add|implement|introduce|support|build)\\s+(?:a\\s+|an\\s+|the\\s+|some\\s+)?(\\w+)");
    auto m = addition.firstMatch(text);
    if (!m) return std::nullopt;
    return m->group(1);
}

}  // namespace lumeno::SemanticValidator
