/*
 * Judges plan lines by word patterns and by shared words, without a model. A task's title gives it
 * a role, and the roles decide which dependencies it keeps and gains. Two lines count as the same
 * guidance when their wording is similar, or when their kinds of action agree and their subject
 * tokens overlap; both de-duplication functions rest on that verdict. Merging tasks can leave
 * dependencies on ids that are gone, so dependencies are normalized after merging, not before. The
 * pattern and word tables are built on first use and only read afterwards, while the
 * de-duplication loops check for cancellation at every item.
 */
#include "PromptEngineering/PromptQuality.hpp"

#include "PromptEngineering/PromptOptimizer.hpp"
#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace lumeno::PromptQuality {

namespace {

bool has(std::string_view text, std::string_view pattern) { return text::matches(text, pattern); }

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The title comes first, so a pattern anchored to the start of the text reads the title's opening
// word.
std::string taskText(const PlanTask& task) { return task.title + " " + task.detail; }

// The kind of action a guidance line asks for: verify, remedy, measure, investigate or other.
std::string_view action(std::string_view line) {
    // The first kind that matches wins, so the order is part of the result: "Verify the cache is
    // rebuilt" is verify, although "cache" alone would make it remedy. Some remedy verbs count
    // only at the start of the line, since they are also common nouns: "Index the table" is
    // remedy, while "Check the index" falls through to investigate.
    static const std::array<std::pair<std::string_view, std::string_view>, 4> kinds{{
        {"verify", "(?i)\\b(?:test|verify|validate|retest|assert|confirm|compare after|run (?:the )?(?:tests?|build))\\b"},
        {"remedy",
         "(?i)^\\s*(?:add|integrate|introduce|enforce|replace|enable|implement|encrypt|update|upgrade|adopt|migrate|use|"
         "configure|cache|index|rebuild|reindex|create|install|switch|parallelize|batch|fix|optimi[sz]e)\\b|"
         "\\b(?:add|introduce|implement|replace|configure|cache|rebuild|reindex)\\b"},
        {"measure", "(?i)\\b(?:profile|profiling|measure|measurement|benchmark|baseline|latency|timing|compare before and "
                    "after)\\b"},
        {"investigate", "(?i)\\b(?:inspect|review|examine|investigate|analy[sz]e|check|monitor|trace|reproduce|identify|"
                        "locate|find|audit|record|capture|collect|gather)\\b"},
    }};
    for (const auto& [name, pattern] : kinds)
        if (has(line, pattern)) return name;
    return "other";
}

// The words that carry a guidance line's subject, with a marker per kind of work they name, so
// that "profile" and "measure" meet on "measure-work".
std::set<std::string> tokens(std::string_view line) {
    static const std::set<std::string, std::less<>> stopWords{
        "the",    "a",        "an",      "to",       "of",      "for",     "and",     "or",   "do",   "does",
        "not",    "no",       "is",      "are",      "be",      "with",    "during",  "before", "after", "same",
        "existing", "reported", "current", "using",  "from",    "that",    "this",    "it",   "only", "then",
    };
    static const std::array<std::string_view, 7> measureWords{"profile",  "profiling", "measure", "measurement",
                                                              "benchmark", "baseline",  "timing"};
    static const std::array<std::string_view, 7> queryWords{"query", "queries", "sql", "statement",
                                                            "statements", "plan", "plans"};
    static const std::array<std::string_view, 20> investigationWords{
        "inspect", "review",    "examine", "investigate", "analyze", "analyse", "check",  "monitor", "trace",  "measure",
        "profile", "reproduce", "identify", "locate",     "find",    "audit",   "record", "capture", "collect", "gather",
    };
    // The markers added below contain a hyphen. Normalized words are runs of letters and numbers,
    // so no word of the text can be mistaken for a marker.
    std::set<std::string> words;
    for (const std::string& word : PromptOptimizer::normalizedWords(line))
        if (!stopWords.contains(word)) words.insert(word);
    auto holdsAny = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return words.contains(std::string(w)); });
    };
    // "measure" and "profile" stand in both the measuring and the investigating list, so a line
    // with either gets both markers. That lets it meet a line that only inspects, in step with the
    // rule that treats measuring and investigating as one kind of action.
    const bool measure = holdsAny(measureWords);
    const bool query = holdsAny(queryWords);
    const bool investigate = holdsAny(investigationWords);
    if (measure) words.insert("measure-work");
    if (query) words.insert("query-work");
    if (investigate) words.insert("investigate-work");
    return words;
}

// Case-insensitive patterns made of many alternatives, tried one alternative at a time. A text
// matches when one of the patterns does, but an alternative that opens with words the text does
// not contain (after case folding, as the case-insensitive match compares) is never run: the long
// alternation of vague criteria otherwise backtracks through every alternative at every
// character, which made it the costliest test of a long plan. An alternative of pieces joined by
// ".*" ("no.*(bugs|issues).*introduced") is tried piece after piece along each line: run as one
// pattern, its search held every "no" against the rest of the line and every "bugs" after it
// against the rest again, so a long line took time that grew with the cube of its length. Its
// pieces are words and alternatives of words, which match no line break and end soonest at their
// first match, as that way of searching asks.
class Alternatives {
public:
    // Cuts every pattern into its top-level alternatives and compiles each one separately. The
    // leading "(?i)" is taken off first because it would stay with the first piece only; each
    // piece gets it back when compiled, so matching ignores case even for a pattern written
    // without it.
    explicit Alternatives(std::initializer_list<std::string_view> patterns) {
        for (std::string_view pattern : patterns)
            for (std::string_view alternative : topLevel(pattern.substr(pattern.starts_with("(?i)") ? 4 : 0))) {
                Alternative a{{}, {}, openings(alternative)};
                for (std::string_view piece : pieces(alternative)) a.pieces.emplace_back("(?i)" + std::string(piece));
                alternatives_.push_back(std::move(a));
            }
        // The pointers are taken in a second pass, once no list of pieces grows any more: adding a
        // piece may move the earlier ones in memory and leave a pointer to them dangling.
        for (Alternative& a : alternatives_)
            for (const text::Regex& piece : a.pieces) a.inOrder.push_back(&piece);
    }

    bool matchedIn(std::string_view text) const {
        // The text is folded once for all alternatives. The folded copy serves only the search for
        // openings; the expressions run on the original text.
        const std::string folded = text::foldCase(text);
        return std::any_of(alternatives_.begin(), alternatives_.end(), [&](const Alternative& a) {
            // An opening may be found anywhere, even inside another word. That costs at most one
            // needless run of the expression, whereas a missing opening proves that there is no
            // match. An alternative without openings is always run.
            const bool opens = a.openings.empty() || std::any_of(a.openings.begin(), a.openings.end(), [&](const std::string& o) {
                                   return folded.find(o) != std::string::npos;
                               });
            if (!opens) return false;
            // "function.*(correctly|as expected)" has two pieces, so "function" has to be found
            // first and one of the two endings after it on the same line.
            return a.pieces.size() == 1 ? a.pieces.front().matches(text) : text::matchesInOrder(text, a.inOrder);
        });
    }

private:
    struct Alternative {
        // The alternative cut at each ".*" outside parentheses.
        std::vector<text::Regex> pieces;
        // Points at the elements of `pieces` in this same object, in their order. The pointers do
        // not carry over to a copy, whose entries would still refer to the source's pieces.
        std::vector<const text::Regex*> inOrder;
        // Every match begins with one of these plain texts; none when the alternative opens otherwise.
        std::vector<std::string> openings;
    };

    // The pattern cut at each separator that stands outside parentheses and brackets, where
    // `separator` gives the length of the one that begins the rest of the pattern (0 for none).
    template <typename Separator>
    static std::vector<std::string_view> cut(std::string_view pattern, Separator separator) {
        // The parts are views into the pattern, so its characters must outlive them; the patterns
        // here are string literals. With "|" as separator, "a|(?:b|c)|d" gives "a", "(?:b|c)" and
        // "d". A pattern without a separator comes back as one part.
        std::vector<std::string_view> parts;
        int depth = 0;
        bool inClass = false;
        std::size_t start = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            // The escape is tested before everything else, so an escaped bracket, parenthesis or
            // bar changes no state and is never taken for a separator, inside a character class or
            // outside.
            if (c == '\\') {
                ++i;
            } else if (inClass) {
                // Within a character class, parentheses, bars and dots are plain characters; only
                // the closing bracket matters.
                inClass = c != ']';
            } else if (c == '[') {
                inClass = true;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (const std::size_t length = depth == 0 ? separator(pattern.substr(i)) : 0; length > 0) {
                parts.push_back(pattern.substr(start, i - start));
                start = i + length;
                // The loop's own increment then lands on the first character after the separator.
                i = start - 1;
            }
        }
        parts.push_back(pattern.substr(start));
        return parts;
    }

    static std::vector<std::string_view> topLevel(std::string_view pattern) {
        return cut(pattern, [](std::string_view rest) -> std::size_t { return rest.starts_with('|') ? 1 : 0; });
    }

    // The alternative cut at each ".*" (a lazy ".*?" finds what ".*" finds; a possessive ".*+"
    // would not, and is left whole).
    static std::vector<std::string_view> pieces(std::string_view alternative) {
        // A bounded gap such as ".{0,35}" is not cut, because the pieces would lose its limit. A
        // ".*" inside a group also stays, since the group may be optional and its content must not
        // become a required piece.
        std::vector<std::string_view> out = cut(alternative, [](std::string_view rest) -> std::size_t {
            if (!rest.starts_with(".*") || rest.substr(2).starts_with('+')) return 0;
            return rest.substr(2).starts_with('?') ? 3 : 2;
        });
        // An empty piece would let the next one match on another line.
        if (std::any_of(out.begin(), out.end(), [](std::string_view piece) { return piece.empty(); })) return {alternative};
        return out;
    }

    // The lower-case letters and blanks a branch opens with, short of a last character that a
    // quantifier after it may drop.
    static std::string plainOpening(std::string_view branch) {
        // "runs? faster" stops at the question mark and gives "run", since the "s" may be missing.
        // "no\\s+" stops at the backslash and keeps "no". A plus sign takes nothing away, because
        // it asks for at least one occurrence.
        std::size_t end = 0;
        while (end < branch.size() && ((branch[end] >= 'a' && branch[end] <= 'z') || branch[end] == ' ')) ++end;
        if (end > 0 && end < branch.size() && std::string_view("?*{").find(branch[end]) != std::string_view::npos) --end;
        return std::string(branch.substr(0, end));
    }

    // What every match of an alternative begins with, after a word boundary (which takes no
    // character): its plain opening, or one of the openings of the branches of a group it opens
    // with. Nothing when some way into a match opens otherwise.
    static std::vector<std::string> openings(std::string_view alternative) {
        // Only a group written "(?:" is looked into. An alternative that opens with a capturing
        // group, a class or an escape has no plain opening, so it gets an empty list and is always
        // tried.
        if (alternative.starts_with("\\b")) alternative.remove_prefix(2);
        if (!alternative.starts_with("(?:")) {
            std::string plain = plainOpening(alternative);
            return plain.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::move(plain)};
        }
        // Finds the parenthesis that closes the opening group. Zero can mean "not found" because
        // the group itself starts at position 0. "(?:consistent,?\\s*)?(?:reliable|stable)" shows
        // why an optional group yields nothing: a match may begin with "reliable" and hold no
        // "consistent" at all.
        int depth = 0;
        std::size_t close = 0;
        for (std::size_t i = 0; i < alternative.size() && close == 0; ++i) {
            if (alternative[i] == '\\') ++i;
            else if (alternative[i] == '(') ++depth;
            else if (alternative[i] == ')' && --depth == 0) close = i;
        }
        // An optional group lets a match open with what follows it.
        if (close == 0 || (close + 1 < alternative.size() && std::string_view("?*{").find(alternative[close + 1]) != std::string_view::npos))
            return {};
        std::vector<std::string> out;
        // Skips the three characters of "(?:" and the closing parenthesis. For
        // "(?:opens?|loads?|responds?)" the result is "open", "load" and "respond".
        for (std::string_view branch : topLevel(alternative.substr(3, close - 3))) {
            std::string plain = plainOpening(branch);
            // One branch without a plain opening makes the whole list useless: a match could begin
            // through that branch, and filtering on the others would miss it.
            if (plain.empty()) return {};
            out.push_back(std::move(plain));
        }
        return out;
    }

    std::vector<Alternative> alternatives_;
};

// Compares whole words, not prefixes, so an entry must be spelled exactly as the normalized words
// are; "concurr" does not match a longer word.
bool isDomainWord(std::string_view word) {
    static const std::array<std::string_view, 12> domainWords{"database", "concurr",  "timeout",  "api",
                                                              "request",  "failure",  "resource", "workload",
                                                              "cpu",      "memory",   "pool",     "lock"};
    return std::find(domainWords.begin(), domainWords.end(), word) != domainWords.end();
}

}  // namespace

// Only the title counts, never the detail. It is trimmed because nearly all patterns are anchored
// to its start. Verification is asked first since "regression test" counts anywhere in the title:
// "Add regression tests" verifies, although it opens with an implementation verb. The opening
// verbs of the three roles do not overlap, and a title that fits none, such as an empty one, gives
// other.
TaskRole role(const PlanTask& task) {
    const std::string title = text::trimWhitespaceAndNewlines(task.title);
    if (has(title, "(?i)^(?:test|verify|validate|retest|run (?:the )?(?:tests?|build|checks?)|compare (?:the )?(?:same|"
                   "before))\\b|\\bregression tests?\\b"))
        return TaskRole::verification;
    if (has(title, "(?i)^(?:locate|find|inspect|review|map|establish|reproduce|trace|collect|gather|investigate|profile|"
                   "measure|monitor|check|examine|identify|analy[sz]e|diagnose|audit|read|capture|record)\\b"))
        return TaskRole::investigation;
    if (has(title, "(?i)^(?:fix|implement|add|change|update|replace|refactor|remove|create|introduce|optimi[sz]e|address|"
                   "resolve|apply|migrate|modify|configure|use|enable|disable)\\b"))
        return TaskRole::implementation;
    return TaskRole::other;
}

// Works in two passes, because a task may depend on one that stands later in the list: the first
// pass collects all roles and ids, the second rewrites the dependencies. With tasks 1 "Inspect the
// query", 2 "Fix the query" and 3 "Test the fix" and no dependencies given, 2 gets 1 and 3 gets 2.
std::vector<PlanTask> normalizeDependencies(const std::vector<PlanTask>& tasks) {
    std::vector<TaskRole> roles;
    roles.reserve(tasks.size());
    std::map<std::string, TaskRole, std::less<>> roleOf;
    std::vector<std::string> investigationIds;
    std::vector<std::string> implementationIds;
    for (const PlanTask& task : tasks) {
        const TaskRole r = role(task);
        roles.push_back(r);
        // With repeated ids the first task decides the id's role, so every later reading agrees.
        roleOf.emplace(task.id, r);
        if (r == TaskRole::investigation) investigationIds.push_back(task.id);
        if (r == TaskRole::implementation) implementationIds.push_back(task.id);
    }

    std::vector<PlanTask> out = tasks;
    for (std::size_t i = 0; i < out.size(); ++i) {
        PlanTask& task = out[i];
        std::vector<std::string> kept;
        // Drops self-dependencies and ids outside the list, either of which would leave the tasks
        // without a dependency order.
        for (std::string& dependency : PromptOptimizer::dedupe(task.dependsOn))
            if (dependency != task.id && roleOf.contains(dependency)) kept.push_back(std::move(dependency));

        auto keepRoles = [&](std::initializer_list<TaskRole> allowed) {
            // The lookup needs no check for a missing entry, because only ids with a known role
            // were kept above. A role filter therefore has to run after that step.
            std::erase_if(kept, [&](const std::string& id) {
                return std::find(allowed.begin(), allowed.end(), roleOf.find(id)->second) == allowed.end();
            });
        };
        // Adds after the kept ones and skips ids already there, so the task's own dependencies
        // stay in front and a repeated id is added once.
        auto appendAll = [&](const std::vector<std::string>& ids) {
            for (const std::string& id : ids)
                if (id != task.id && !contains(kept, id)) kept.push_back(id);
        };
        switch (roles[i]) {
            case TaskRole::investigation:
                // An implementation step waits for every investigation step, so an investigation
                // that waited for an implementation would close a circle.
                keepRoles({TaskRole::other});
                break;
            case TaskRole::implementation:
                // Drops verification steps for the same reason: each of them waits for every
                // implementation step. Implementation steps keep the order they were given among
                // themselves.
                keepRoles({TaskRole::implementation, TaskRole::other});
                appendAll(investigationIds);
                break;
            case TaskRole::verification:
                // Direct links to investigation steps go; where the plan has an implementation
                // step, the investigation is still reached through it.
                keepRoles({TaskRole::implementation, TaskRole::other});
                appendAll(implementationIds);
                break;
            case TaskRole::other:
                // A task of no clear role gains nothing and keeps its remaining dependencies,
                // whatever their roles.
                break;
        }
        task.dependsOn = std::move(kept);
    }
    return out;
}

bool genericCriterion(std::string_view text) {
    // Compiled once, at the first call. "Page loads quickly" is vague: its text contains the
    // opening "load" and the pattern then matches. "Page loads within 200 ms" passes the same
    // opening but matches no pattern, so it counts as checkable. Patterns without a word boundary
    // also match inside longer words, as "function" does in "functionality", so a new short
    // alternative can catch more than it seems to.
    static const Alternatives vague{
        "(?i)\\bno\\s+(?:new\\s+)?(?:issues?|problems?|bugs?)\\b(?:\\s+or\\s+(?:new\\s+)?(?:issues?|problems?|bugs?|"
        "regressions?))?(?:\\s+in\\s+(?:existing\\s+)?(?:functionality|behavior))?",
        "(?i)\\b(?:opens?|loads?|responds?)\\s+(?:quickly|promptly)\\b|\\b(?:switch(?:ing)?|transitions?)\\b.{0,35}\\b("
        "?:smooth|smoothly|seamlessly)\\b",
        "(?i)\\btoggled?\\s+(?:on and off\\s+)?smoothly\\b",
        "(?i)\\bno\\s+(?:api|interface)\\s+changes?\\b(?:.*\\b(?:functional(?:ity)?\\s+)?(?:regressions?|breaks?)\\b)?|"
        "\\bno\\s+(?:functional(?:ity)?\\s+)?regressions?\\b",
        "(?i)\\b(?:api|database operations?)\\b.*\\b(?:consistent|reliable|stable|performant)\\b.*\\b(?:under (?:"
        "concurrent )?(?:load|users?)|with(?:out)? (?:errors|timeouts)|works? as expected)\\b",
        "(?i)\\b(?:significantly|substantially|noticeably|much)\\s+faster\\b|\\b(?:significantly|substantially|"
        "noticeably)\\s+(?:improved|quicker)\\b",
        "(?i)\\ball (?:ui )?elements? (?:are )?(?:styled|rendered|displayed) correctly\\b|\\bno new errors? or "
        "failures?\\b",
        "(?i)works? (properly|correctly|as described)|performs? smoothly|no new bugs|everything is tested|confirmed by a "
        "test or inspection|responsive and.*smooth|runs smoothly|runs? faster and more reliably|function.*(correctly|as "
        "expected)|\\b(?:everything|all (?:features|functionality|issues|bugs))\\b.*(?:work|test|fix|function)|(?:is|are) "
        "(?:cleaner|more maintainable)|handled correctly|\\bis stable\\b|more (?:readable|maintainable)|within (?:"
        "expected|acceptable|reasonable)|no (?:recurring|unexplained|new performance)|stable and performs well|work as "
        "intended|without bugs|no.*(bugs|issues).*introduced|reported problem no longer occurs|under (various|different) "
        "conditions|any new bugs|issues? (are |is |have been )?(resolved|fixed)|quality.*improved|function.*as (intended|"
        "expected)|all states.*visually (?:distinct|consistent)|ui elements?.*(?:consistent|improved)|interactive "
        "states?.*(?:clear|feedback)|accessibility guidelines? (?:are )?respected|accessible and compliant|functional and "
        "intuitive|subtle interaction feedback for all states|accessibility compliance for all ui states|consistent use "
        "of design tokens|improved visual hierarchy and spacing|no regressions in (?:existing )?(?:ui|behavior)|(?:"
        "animation|animations) (?:are |feel )?(?:smooth|consistent|natural)|(?:animation )?timing and easing.*adjusted|"
        "animations? (?:respect user motion preferences|do not interfere with accessibility)|no interference with user "
        "focus or accessibility|consistent animation timing across all interactions|no abrupt or jarring transitions|"
        "interactions? (?:are )?not disrupted by animations|monitoring tools? detect and alert|error logs? show no "
        "recurring|error logs? show no patterns or trends|(?:api|database operations?) (?:is |are )?stable|(?:api|"
        "database operations?).*within (?:expected|acceptable|reasonable)|existing interactions? .*still work|each fixed "
        "problem .*no longer occurs|regression tests? pass successfully|code is free of redundancies|follows? best "
        "practices|documentation is accurate and complete|performance improvements? (?:are )?measurable and consistent|"
        "no long-running transactions or locks|improved query performance and reduced execution time|the app (?:runs|is) "
        "(?:faster|more reliably)|\\bno (?:database )?timeouts? (?:occur|happen)s?\\b(?:.*\\bunder (?:concurrent|"
        "parallel) load\\b)?|\\bno (?:api|interface) changes? or (?:functional(?:ity)? )?regressions?\\b|\\b(?:"
        "consistent,?\\s*)?(?:reliable|stable)(?:,?\\s*and)?\\s*(?:performant|fast)\\b",
    };
    return vague.matchedIn(text);
}

// Looser than the role: the detail counts too, and the word may stand anywhere. A task "Fix the
// query" with the detail "profile it first" makes this true, although its role is implementation.
bool hasInvestigation(const PromptPlan& plan) {
    return std::any_of(plan.tasks.begin(), plan.tasks.end(), [](const PlanTask& task) {
        return has(taskText(task),
                   "(?i)\\b(locate|inspect|reproduce|measure|trace|baseline|profile|review|map|examine|identify)\\b");
    });
}

bool sameGuidance(std::string_view a, std::string_view b) {
    // Similar wording settles the matter before any action is compared, so two such lines are the
    // same even when their kinds of action differ.
    if (PromptOptimizer::semanticallySimilar(a, b)) return true;
    const std::string_view actionA = action(a);
    const std::string_view actionB = action(b);
    // Measuring and investigating both only observe, so they may stand for each other; any other
    // pair of different kinds is told apart here.
    auto observing = [](std::string_view kind) { return kind == "measure" || kind == "investigate"; };
    if (actionA != actionB && !(observing(actionA) && observing(actionB))) return false;
    // Two lines of kind other agree only in having no recognised action, which is no evidence that
    // they ask for the same thing.
    if (actionA == "other") return false;

    const std::set<std::string> tokensA = tokens(a);
    const std::set<std::string> tokensB = tokens(b);
    if (tokensA.empty() || tokensB.empty()) return false;
    std::vector<std::string> shared;
    // The intersection needs both ranges sorted alike, which two sets of the same type are.
    std::set_intersection(tokensA.begin(), tokensA.end(), tokensB.begin(), tokensB.end(), std::back_inserter(shared));
    // The overlap is measured against the smaller set, so a short line can repeat part of a long
    // one. Two shared tokens out of 3 and 5 give 2/3, about 0.67, and pass; two out of 4 and 5
    // give 0.5 and fail. Markers count as tokens, in the shared number and in the set sizes alike.
    if (shared.size() < 2) return false;
    const double smaller = static_cast<double>(std::min(tokensA.size(), tokensB.size()));
    if (static_cast<double>(shared.size()) / smaller < 0.55) return false;
    // Ordinary words in common are not enough: at least one shared token must be a marker or a
    // domain word, so that the lines also meet on a subject.
    return std::any_of(shared.begin(), shared.end(),
                       [](const std::string& t) { return text::endsWith(t, "-work") || isDomainWord(t); });
}

// The earliest of several repeats survives, in the original order, and the lines of `against` are
// compared but not returned. An item is held only against survivors, never against dropped items,
// so with A like B and B like C but A unlike C, both A and C stay. The order of the items can
// therefore change the result.
std::vector<std::string> semanticDedupe(const std::vector<std::string>& items, const std::vector<std::string>& against) {
    std::vector<std::string> kept;
    for (const std::string& item : items) {
        // Each item may be compared with every line of both lists, so a cancelled run is stopped
        // between items instead of after the whole product.
        RunCancellation::check();
        auto repeats = [&](const std::string& line) { return sameGuidance(item, line); };
        if (std::any_of(against.begin(), against.end(), repeats) || std::any_of(kept.begin(), kept.end(), repeats))
            continue;
        kept.push_back(item);
    }
    return kept;
}

std::vector<PlanTask> dedupeTasks(const std::vector<PlanTask>& tasks) {
    std::vector<PlanTask> kept;
    for (const PlanTask& task : tasks) {
        RunCancellation::check();
        const std::string incoming = taskText(task);
        // The first kept task that matches takes the newcomer. Its text is read afresh each time,
        // so a detail taken over in an earlier merge counts in later comparisons.
        auto match = std::find_if(kept.begin(), kept.end(),
                                  [&](const PlanTask& k) { return sameGuidance(taskText(k), incoming); });
        if (match == kept.end()) {
            kept.push_back(task);
            continue;
        }
        // The id and the title of the first task remain. Only a strictly longer detail replaces
        // its own; at equal length the earlier one stays.
        if (text::length(match->detail) < text::length(task.detail)) match->detail = task.detail;
        // If task 2 depends on task 1 and merges into it, task 1 now lists itself. Such a
        // self-dependency is left in place here and goes when the dependencies are normalized.
        std::vector<std::string> dependencies = match->dependsOn;
        dependencies.insert(dependencies.end(), task.dependsOn.begin(), task.dependsOn.end());
        match->dependsOn = PromptOptimizer::dedupe(dependencies);
    }
    return kept;
}

}  // namespace lumeno::PromptQuality
