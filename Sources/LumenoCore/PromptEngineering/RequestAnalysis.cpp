#include "PromptEngineering/RequestAnalysis.hpp"

#include "PromptEngineering/RequirementChecklist.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "PromptEngineering/SemanticValidator.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lumeno {

namespace {

// A term of one character is noise (a stray letter in a code span) unless it is a number.
bool isWorthKeeping(const std::string& term) {
    std::u32string cps = text::toUtf32(term);
    if (text::length(term) > 1) return true;
    return std::all_of(cps.begin(), cps.end(), [](char32_t c) { return text::isNumber(c); });
}

constexpr std::string_view dottedNamePattern = "\\b([\\w./-]+\\.[a-zA-Z]{1,5})\\b";

// Finds exactly what a plain search for dottedNamePattern finds, in linear time. The plain search
// backtracks over the whole run of name characters from every word boundary inside it, so one
// long token without a file extension (a pasted base64 blob, a long path) takes quadratic time.
// A match never leaves a run of name characters, and within a run only the first word boundary
// can start one: whether a dot followed by letters ends a match does not depend on where the match
// began, so a later start can only see fewer such dots. A run is bordered by non-word characters,
// so its word boundaries read the same when it is searched on its own.
void appendDottedNames(std::string_view source, std::vector<std::string>& found) {
    static const text::Regex nameRun("[\\w./-]+");
    static const text::Regex firstBoundary("\\b(?=[\\w./-])");
    static const text::Regex anchored("^([\\w./-]+\\.[a-zA-Z]{1,5})\\b");
    for (const text::Match& run : nameRun.allMatches(source)) {
        RunCancellation::check();
        // Nearly every run is a plain word, and a name needs a dot: only those are searched.
        if (run.text.find('.') == std::string::npos) continue;
        std::optional<text::Match> start = firstBoundary.firstMatch(run.text);
        if (!start) continue;
        if (std::optional<text::Match> name = anchored.firstMatch(std::string_view(run.text).substr(start->start)))
            found.push_back(name->group(1));
    }
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A lower-cased key term that is a number in ASCII digits, with an optional unit ("1000",
// "1.5s", "40%").
bool isNumberTerm(std::string_view term) {
    static const text::Regex number("^[0-9]+(?:\\.[0-9]+)?(?:ms|s|px|%|mb|gb|kb)?$");
    return number.matches(term);
}

// Whether the digits at [at, end) stand where a numbered item's marker stands: alone at the
// start of their line, followed by "." or ")" and white space ("3. Add a test"). Only the blanks
// before them are read, so a long line costs no more than a short one.
bool isListMarker(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t lineStart = at;
    while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
    if (lineStart > 0 && text[lineStart - 1] != '\n') return false;
    if (end + 1 >= text.size() || (text[end] != '.' && text[end] != ')')) return false;
    const char after = text[end + 1];
    return after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

// The numbers a text states as numbers of their own, read once for every number term held
// against it. A number is stated where no digit touches it: not as part of a longer number
// ("1000" inside "10000"). Only a digit next to it makes a number longer: the key terms
// themselves cut numbers at dots ("1.2" and "3" of "v1.2.3", "127.0" of "127.0.0.1"), and such a
// piece stands in the prompt as it did in the request. So every stated number begins where a run
// of digits begins, and is that run, the run with the dot and run after it, or either with a unit
// that no digit follows: a handful of readings for each run, found in one pass.
class StatedNumbers {
public:
    explicit StatedNumbers(std::string_view text) {
        static constexpr std::string_view units[] = {"ms", "s", "px", "%", "mb", "gb", "kb"};
        const auto runEnd = [&](std::size_t from) {
            while (from < text.size() && isAsciiDigit(text[from])) ++from;
            return from;
        };
        const auto add = [&](std::size_t start, std::size_t end, bool marker) {
            const auto reading = text.substr(start, end - start);
            bool& besidesMarkers = stated_[reading];
            besidesMarkers = besidesMarkers || !marker;
        };
        const auto addWithUnits = [&](std::size_t start, std::size_t end, bool marker) {
            add(start, end, marker);
            for (std::string_view unit : units)
                if (text.compare(end, unit.size(), unit) == 0 &&
                    (end + unit.size() >= text.size() || !isAsciiDigit(text[end + unit.size()])))
                    add(start, end + unit.size(), false);
        };
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (!isAsciiDigit(text[at]) || (at > 0 && isAsciiDigit(text[at - 1]))) continue;
            const std::size_t digitsEnd = runEnd(at);
            addWithUnits(at, digitsEnd, isListMarker(text, at, digitsEnd));
            if (digitsEnd + 1 < text.size() && text[digitsEnd] == '.' && isAsciiDigit(text[digitsEnd + 1]))
                addWithUnits(at, runEnd(digitsEnd + 1), false);
            at = digitsEnd - 1;
        }
    }

    // Whether the text states the number (a lower-cased number term); unless markers count, the
    // marker of a numbered item does not state a whole number.
    bool states(std::string_view number, bool markersCount) const {
        const auto found = stated_.find(number);
        if (found == stated_.end()) return false;
        const bool integer = std::all_of(number.begin(), number.end(), isAsciiDigit);
        return markersCount || !integer || found->second;
    }

private:
    // Each reading, and whether it stands once somewhere else than as a marker.
    std::unordered_map<std::string_view, bool> stated_;
};

}  // namespace

const std::vector<std::string>& RequestAnalysis::fillers() {
    static const std::vector<std::string> list{
        "um",      "uh",      "erm",     "like,",     "you know,",     "basically,",    "so basically",    "i mean,",
        "kind of", "sort of", "please",  "can you",   "could you",     "i want you to", "i need you to",
        "i'd like you to",
    };
    return list;
}

const std::vector<std::string>& RequestAnalysis::knownLibraries() {
    static const std::vector<std::string> list{
        "Alamofire",  "AFNetworking", "Apollo",        "Axios",     "Angular",        "Django",
        "Express",    "FastAPI",      "Flask",         "Flutter",   "Firebase",       "GraphQL",
        "Hibernate",  "Ktor",         "Laravel",       "Mongoose",  "MongoDB",        "MySQL",
        "Next.js",    "PostgreSQL",   "Postgres",      "Prisma",    "React",          "React Native",
        "Redis",      "Ruby on Rails", "SQLAlchemy",   "SQLite",    "Spring Boot",    "Supabase",
        "Svelte",     "TanStack Query", "TypeORM",     "UIKit",     "SwiftUI",        "Vue",
        "Vapor",      "Kubernetes",   "Terraform",     "OAuth",     "OpenID",         "OIDC",
        "JWT",        "MFA",          "2FA",           "SAML",      "SSO",            "LDAP",
        "bcrypt",     "Argon2",       "gRPC",          "Kafka",     "RabbitMQ",       "Elasticsearch",
        "Memcached",  "WebSocket",    "WebSockets",
    };
    return list;
}

RequestAnalysis::RequestAnalysis(std::string_view request, const std::vector<std::string>& confirmed) {
    text = text::trimWhitespaceAndNewlines(text::sanitizeUtf8(request));
    for (const std::string& item : confirmed) {
        std::string clean = text::sanitizeUtf8(item);
        if (!text::trimWhitespaceAndNewlines(clean).empty()) confirmedRequirements.push_back(std::move(clean));
    }

    const std::vector<std::string> sentenceList = sentences(text);
    intent = sentenceList.empty() ? text : stripFiller(sentenceList.front());
    taskType = classify(text);

    std::vector<std::string> clauses;
    std::unordered_set<std::string> listed;
    for (const std::string& sentence : sentenceList) {
        RunCancellation::check();
        if (!isConstraint(sentence)) continue;
        for (const std::string& clause : constraintClauses(sentence)) {
            std::string stripped = stripFiller(clause);
            if (stripped.empty() || text::length(stripped) > 120) continue;
            if (listed.insert(stripped).second) clauses.push_back(std::move(stripped));
        }
    }
    // Byte order of UTF-8 is code-point order, which keeps the stored order stable across platforms.
    std::sort(clauses.begin(), clauses.end());
    constraints = std::move(clauses);

    keyTerms = keyTermsIn(searchText());
    RunCancellation::check();

    const std::string lower = text::lower(text);
    mentionsTests = text::containsAny(lower, {"test", "spec", "coverage", "ci"});
    hasConditions = text::containsAny(" " + lower + " ", {" if ", " unless ", " when ", " otherwise ", "in case"});

    // Every piece counts at least one, so the sentence/line/"and" term is never negative.
    const std::size_t words = text::wordCount(text);
    const std::size_t andPieces = text::split(text, " and ").size();
    const std::size_t linePieces = text::split(text, "\n").size();
    const bool broadTask =
        taskType == TaskType::feature || taskType == TaskType::refactor || taskType == TaskType::performance;
    const std::size_t score = (hasConditions ? 1 : 0) + (mentionsTests ? 1 : 0) + words / 15 +
                              (sentenceList.size() + andPieces + linePieces - 2) / 2 + keyTerms.size() / 3 +
                              (broadTask ? 1 : 0);
    complexity = static_cast<int>(std::min<std::size_t>(10, score));
}

std::string RequestAnalysis::searchText() const {
    std::string out = text;
    for (const std::string& item : confirmedRequirements) {
        out += '\n';
        out += item;
    }
    return out;
}

std::vector<std::string> RequestAnalysis::missingTerms(std::string_view other) const {
    const std::string haystack = text::lower(text::sanitizeUtf8(other));
    const std::string request = text::lower(searchText());
    std::optional<StatedNumbers> numbersInRequest, numbersInHaystack;
    // The other terms are sought all at once: a long request names thousands, and a long prompt
    // read once for each of them took their number times its length.
    std::vector<std::string> needles;
    std::vector<bool> numbers;
    for (const std::string& term : keyTerms) {
        RunCancellation::check();
        needles.push_back(text::lower(term));
        numbers.push_back(isNumberTerm(needles.back()));
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < needles.size(); ++i)
        if (!numbers[i]) words.push_back(needles[i]);
    const std::vector<bool> contained = text::containsEach(haystack, words);
    std::vector<std::string> missing;
    for (std::size_t i = 0, word = 0; i < needles.size(); ++i) {
        RunCancellation::check();
        bool kept = false;
        if (numbers[i]) {
            if (!numbersInRequest) numbersInRequest.emplace(request), numbersInHaystack.emplace(haystack);
            // A number the request itself only numbers its items with is kept by a list marker too.
            const bool onlyAMarker = !numbersInRequest->states(needles[i], false);
            kept = numbersInHaystack->states(needles[i], onlyAMarker);
        } else {
            kept = contained[word++];
        }
        if (!kept) missing.push_back(keyTerms[i]);
    }
    return missing;
}

std::vector<RequirementGap> RequestAnalysis::gaps(const std::optional<RetrievedContext>& context) const {
    return RequirementChecklist::gaps(*this, context);
}

std::vector<std::string> RequestAnalysis::sentences(std::string_view input) {
    static const std::u32string bullets = U"-*\u2022 ";
    std::vector<std::string> out;
    for (const std::string& sentence : text::sentences(text::sanitizeUtf8(input))) {
        RunCancellation::check();
        for (const std::string& piece : text::split(sentence, "\n")) {
            std::string clean = text::trimCharacters(text::trim(piece), bullets);
            if (!clean.empty()) out.push_back(std::move(clean));
        }
    }
    return out;
}

std::string RequestAnalysis::stripFiller(std::string_view input) {
    // Only a leading word boundary: a filler is cut from the front of a longer word too
    // ("umbrella" loses its "um"), which is how requests have always been read.
    static const std::vector<text::Regex> patterns = [] {
        std::vector<text::Regex> list;
        for (const std::string& filler : fillers())
            list.emplace_back("\\b" + text::escapePattern(filler) + "\\s*", true);
        return list;
    }();
    std::string out = text::sanitizeUtf8(input);
    for (const text::Regex& pattern : patterns) out = pattern.replaceAll(out, "");
    out = text::trimWhitespaceAndNewlines(out);
    out = text::replaceAll(out, "(?i)\\bdont\\b", "don't");
    return text::capitalizeFirst(out);
}

TaskType RequestAnalysis::classify(std::string_view input) {
    const std::string lower = text::lower(text::sanitizeUtf8(input));

    // Test requests are recognised only by how they open: "fix the failing unit test" is a fix.
    const std::string opening = text::join(text::words(lower, 4), " ");
    if (text::containsAny(opening, {"write tests", "add tests", "unit test", "test coverage", "integration test",
                              "increase coverage"}))
        return TaskType::test;

    static const std::array<std::pair<TaskType, std::vector<std::string_view>>, 8> tables{{
        {TaskType::bugfix,
         {"fix", "bug", "broken", "crash", "error", "fails", "failing", "regression", "doesn't work", "not working",
          "issue", "loses", "losing", "disappear", "stuck", "won't", "can't"}},
        {TaskType::performance,
         {"slow", "performance", "optimize", "speed up", "speed", "latency", "memory usage", "faster"}},
        {TaskType::refactor,
         {"refactor", "clean up", "cleanup", "restructure", "rename", "extract", "simplify", "reorganize",
          "migrate"}},
        {TaskType::ui,
         {"ui", "button", "layout", "css", "style", "screen", "view", "modal", "design", "animation", "dark mode"}},
        {TaskType::docs, {"document", "readme", "docs", "comment"}},
        {TaskType::config, {"config", "env", "deploy", "ci ", "pipeline", "docker", "dependency", "upgrade"}},
        {TaskType::investigation, {"why", "investigate", "explain", "figure out", "find out", "how does"}},
        {TaskType::feature, {"add", "implement", "build", "create", "support", "new", "integrate", "allow"}},
    }};
    for (const auto& [type, keywords] : tables)
        for (std::string_view keyword : keywords)
            if (text::contains(lower, keyword)) return type;
    return TaskType::other;
}

bool RequestAnalysis::isConstraint(std::string_view sentence) {
    const std::string padded = " " + text::lower(text::sanitizeUtf8(sentence)) + " ";
    return text::containsAny(padded, {" don't ", " do not ", " dont ", " must ", " never ", " without ", " keep ",
                                " only ", " avoid ", " preserve ", " shouldn't ", " should not ", " no new ",
                                " backwards compatible", " don\u2019t "});
}

std::vector<std::string> RequestAnalysis::constraintClauses(std::string_view input) {
    const std::string sentence = text::sanitizeUtf8(input);
    std::vector<SemanticValidator::Directive> directives;
    for (const std::string& clause : SemanticValidator::clauses(sentence))
        for (SemanticValidator::Directive& directive : SemanticValidator::parse(clause))
            directives.push_back(std::move(directive));
    // Without a directive the sentence is one rule as a whole.
    if (directives.empty()) return {sentence};

    std::vector<std::string> clauses;
    for (const SemanticValidator::Directive& directive : directives) clauses.push_back(directive.clause);
    // The clause splitter drops the sentence's closing mark; the last rule keeps it.
    const std::string last = text::suffix(sentence, 1);
    if (last == "." || last == "!" || last == "?") clauses.back() += last;
    return clauses;
}

std::vector<std::string> RequestAnalysis::keyTermsIn(std::string_view input) {
    const std::string source = text::sanitizeUtf8(input);
    // Group 0 for the address pattern (the whole match), group 1 for the rest.
    static const std::array<std::pair<std::string_view, std::size_t>, 11> patterns{{
        {"https?://[^\\s\"'<>]+", 0},
        {"`([^`]+)`", 1},
        {"\"([^\"]{2,60})\"", 1},
        {"'([^'\\s]{2,60})'", 1},
        {dottedNamePattern, 1},
        {"\\b([a-z]+[A-Z][A-Za-z0-9]*)\\b", 1},
        {"\\b([A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*)\\b", 1},
        {"\\b([a-z0-9]+_[a-z0-9_]+)\\b", 1},
        {"(?<![\\w)\\]])(/[\\w/:{}\\[\\]-]+)", 1},
        {"(?i)\\b([1-5]xx)\\b", 1},
        {"\\b(\\d+(?:\\.\\d+)?(?:ms|s|px|%|mb|gb|kb)?)\\b", 1},
    }};

    // A search over a long text gives up with a cancelled run, ending early with what it found:
    // each one's results are taken only once the run is known to go on.
    std::vector<std::string> found;
    for (const auto& [pattern, group] : patterns) {
        if (pattern == dottedNamePattern) {
            appendDottedNames(source, found);
            continue;
        }
        std::vector<text::Match> matches = text::allMatches(source, pattern);
        RunCancellation::check();
        for (const text::Match& match : matches) {
            if (group == 0) {
                found.push_back(match.text);
            } else if (group <= match.groups.size() && match.groups[group - 1]) {
                found.push_back(*match.groups[group - 1]);
            }
        }
    }

    struct Library {
        text::Regex pattern;
        std::string folded;
    };
    static const std::vector<Library> libraries = [] {
        std::vector<Library> list;
        for (const std::string& name : knownLibraries())
            list.push_back({text::Regex("(?i)(?<![A-Za-z0-9])" + text::escapePattern(name) + "(?![A-Za-z0-9])"),
                            text::foldCase(name)});
        return list;
    }();
    // A case-insensitive match is the name's case folding: a text whose folding does not hold
    // the name's has no match, and most texts name few libraries, so the one pass of folding
    // spares a search of the whole text for each of the others.
    const std::string folded = text::foldCase(source);
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        RunCancellation::check();
        if (!text::contains(folded, libraries[i].folded)) continue;
        const bool named = libraries[i].pattern.matches(source);
        RunCancellation::check();
        if (named) found.push_back(knownLibraries()[i]);
    }

    std::vector<std::string> terms;
    std::unordered_set<std::string> seen;
    for (std::string& term : found) {
        RunCancellation::check();
        if (!isWorthKeeping(term)) continue;
        if (!seen.insert(text::lower(term)).second) continue;
        terms.push_back(std::move(term));
    }
    return terms;
}

std::vector<std::string> RequestAnalysis::technologies(std::string_view input) {
    const std::u32string lowered = text::toUtf32(text::lower(text::sanitizeUtf8(input)));
    const auto standsAlone = [&](std::size_t start, std::size_t end) {
        bool clearBefore = start == 0 || !text::isLetterOrNumber(lowered[start - 1]);
        bool clearAfter = end >= lowered.size() || !text::isLetterOrNumber(lowered[end]);
        return clearBefore && clearAfter;
    };
    std::vector<std::string> names;
    for (const std::string& name : knownLibraries()) {
        const std::u32string needle = text::toUtf32(text::lower(name));
        for (std::size_t at = lowered.find(needle); at != std::u32string::npos;
             at = lowered.find(needle, at + needle.size())) {
            if (standsAlone(at, at + needle.size())) {
                names.push_back(name);
                break;
            }
        }
    }
    return names;
}

}  // namespace lumeno
