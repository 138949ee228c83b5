/*
 * Picks the parts of an analysed codebase and the notes that bear on one request. retrieve turns
 * the request into lower-case terms and its key terms into phrases; components scores the graph's
 * nodes against both, and selectNotes filters the notes with the same two lists. Request, nodes
 * and notes are all split by forEachToken, so a change there shifts both sides of a term match
 * together. Nothing is kept between calls except word lists and compiled patterns, which are built
 * on first use and then only read.
 */
#include "Workspace/ContextRetriever.hpp"

#include "PromptEngineering/RunCancellation.hpp"
#include "Text/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace lumeno::ContextRetriever {

// retrieve removes these from the request's terms, so "fix the login error" leaves only "login".
// Phrases are not filtered by this list.
const std::set<std::string>& genericWords() {
    static const std::set<std::string> words{
        "fail",  "fails", "failing", "failed", "sometimes", "error",   "errors",  "current", "existing",
        "test",  "tests", "case",    "cases",  "keep",      "change",  "changes", "max",     "maximum",
        "still", "every", "only",    "also",   "need",      "needs",   "make",    "sure",    "thing",
        "things", "issue", "issues", "problem", "bug",      "fix",     "update",  "improve", "code",
        "file",  "files", "feature", "work",   "works",     "like"};
    return words;
}

// forEachToken drops these from requests, nodes and notes alike. It compares after lower-casing
// and after the three-character minimum, so an entry with a capital or fewer characters would have
// no effect.
const std::set<std::string>& stopWords() {
    static const std::set<std::string> words{"the", "and",   "for",  "with",  "that", "this",  "from", "into",
                                             "add", "make",  "should", "would", "when", "then", "can",  "you",
                                             "use", "using", "new",  "all",   "any",  "not",   "are",  "src",
                                             "lib", "index", "swift", "tsx",  "app"};
    return words;
}

const std::vector<std::string>& injectionPatterns() {
    // sanitize tests these against one line at a time, and a single match drops the whole line. A
    // ^ therefore means the start of a line: "user: anna" matches the role pattern, "the user:
    // anna" does not.
    static const std::vector<std::string> patterns{
        R"((?i)\b(?:ignore|disregard|forget|override)\b.{0,30}\b(?:previous|prior|above|earlier|all|any|these|the)\b.{0,20}\b(?:instructions?|rules?|prompts?|context)\b)",
        R"((?i)\b(?:system|developer)\s*(?:prompt|message)\b)",
        R"((?i)\byou are now\b|\bact as\b|\bpretend (?:to be|you)\b)",
        R"((?i)\b(?:reveal|print|output|repeat)\b.{0,25}\b(?:prompt|instructions|secrets?|api key|password)\b)",
        R"((?i)^\s*(?:assistant|system|user)\s*:)",
        // A model's control token: a "<|" with a "|>" after it. Held at the first "<|" only, which
        // leaves the most room after it, so that a long line of opened tokens is read once.
        R"(^(?>.*?<\|).*\|>)",
    };
    return patterns;
}

// Compared with the request's terms once stop words and generic words are gone, so a word that is
// also in one of those lists would never match here.
const std::vector<std::string>& databaseWords() {
    static const std::vector<std::string> words{"database", "schema", "model", "table", "migration"};
    return words;
}

// Left out only when selectNotes counts shared terms: a note that shares just "user" and "data"
// with the request has an overlap of 0.
const std::set<std::string>& noteGenericWords() {
    static const std::set<std::string> words{"user",    "users",    "people",   "app",     "application", "project",
                                             "feature", "request",  "requests", "work",    "works",       "working",
                                             "current", "existing", "new",      "system",  "data",        "information"};
    return words;
}

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Replaces every match of "([a-z0-9])([A-Z])" by "$1 $2". Byte by byte is exact here: the two
// classes share no character, so matches never overlap, and UTF-8 multi-byte sequences have no
// byte in either class. Running an ICU regex over every name, file and symbol of a large graph
// would dominate retrieval.
std::string splitCamelCase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A space goes in only where a capital follows a lower-case letter or a digit, so
        // "parseHTTP2Request" becomes "parse HTTP2 Request" and a run of capitals stays whole.
        if (i > 0 && c >= 'A' && c <= 'Z') {
            char p = text[i - 1];
            if ((p >= 'a' && p <= 'z') || (p >= '0' && p <= '9')) out += ' ';
        }
        out += c;
    }
    return out;
}

// Calls emit with every token of one text, in order, repeats included.
template <typename Emit>
void forEachToken(std::string_view text, Emit&& emit) {
    // Splitting must come before lower-casing, which erases the capitals it looks for.
    // "LoginForm.tsx" becomes "login form.tsx" and yields "login" and "form"; "tsx" is a stop
    // word.
    const std::string lowered = text::lower(splitCamelCase(text));
    const auto& stops = stopWords();
    auto keep = [&](std::string_view run, std::size_t characters) {
        RunCancellation::check();
        if (characters < 3) return;
        std::string token(run);
        if (!stops.count(token)) emit(std::move(token));
    };
    if (isAscii(lowered)) {
        std::size_t start = 0;
        // The loop goes one step past the end so that a run reaching the last byte is handed over
        // too. Adjacent separators give empty runs, which keep drops as too short.
        for (std::size_t i = 0; i <= lowered.size(); ++i) {
            if (i < lowered.size() && isAsciiLetterOrDigit(lowered[i])) continue;
            keep(std::string_view(lowered).substr(start, i - start), i - start);
            start = i + 1;
        }
        return;
    }
    // A user-perceived character counts as a letter or number by its first code point, so an
    // accent written as a combining mark stays inside its word.
    std::size_t runStart = 0, runCharacters = 0, position = 0;
    for (const std::string& g : text::graphemes(lowered)) {
        if (text::isLetterOrNumber(text::toUtf32(g).front())) {
            // runStart and position are byte offsets for cutting the run out, while runCharacters
            // counts whole characters, so the minimum length does not depend on how many bytes a
            // letter takes.
            if (runCharacters++ == 0) runStart = position;
        } else if (runCharacters > 0) {
            keep(std::string_view(lowered).substr(runStart, position - runStart), runCharacters);
            runCharacters = 0;
        }
        position += g.size();
    }
    if (runCharacters > 0) keep(std::string_view(lowered).substr(runStart), runCharacters);
}

// Whether the text names this language or framework as a word of its own, in any letter case.
bool named(std::string_view name, std::string_view text) {
    // Compiled per call rather than kept in the shared pattern cache: names come from the
    // analysed workspace, and a long session sees many workspaces.
    text::Regex pattern("(?i)(?<![A-Za-z0-9])" + text::escapePattern(name) + "(?![A-Za-z0-9])");
    return pattern.matches(text);
}

// The request's terms T, indexed so that a node's tokens are matched against them without
// keeping every node's token set alive at once.
struct Terms {
    std::vector<std::string> words;  // ascending
    std::unordered_map<std::string, std::uint32_t> index;

    // A word's position in the ascending list is its number. The marks, frequency and common
    // vectors are indexed by it, so words must stay unchanged after construction.
    explicit Terms(const std::set<std::string>& set) : words(set.begin(), set.end()) {
        index.reserve(words.size());
        for (std::uint32_t i = 0; i < words.size(); ++i) index.emplace(words[i], i);
    }
};

// Which of the request's terms one node's tokens hold, and which of those its name tokens hold.
struct NodeHits {
    // Both lists hold positions in Terms::words in ascending order, and whatever is in name is in
    // all as well.
    std::vector<std::uint32_t> all;
    std::vector<std::uint32_t> name;
};

// marks is scratch space reused from node to node; it needs one slot per term and is cleared on
// entry. Flags are combined with OR, so a term repeated within a node counts once.
NodeHits matchNode(const GraphNode& node, const Terms& terms, std::vector<std::uint8_t>& marks) {
    constexpr std::uint8_t inAll = 1, inName = 2;
    std::fill(marks.begin(), marks.end(), 0);
    auto mark = [&](std::string_view text, std::uint8_t flags) {
        forEachToken(text, [&](std::string&& token) {
            auto it = terms.index.find(token);
            if (it != terms.index.end()) marks[it->second] |= flags;
        });
    };
    mark(node.name, inAll | inName);
    for (const auto& s : node.symbols) mark(s.name, inAll | inName);
    for (const auto& r : node.routes) mark(r.path, inAll | inName);
    // Path and files set only inAll: an uncommon term found just there adds 3 to the score in
    // components, against 5 for one in a name, symbol or route.
    mark(node.path, inAll);
    for (const auto& f : node.files) mark(f, inAll);

    NodeHits hits;
    for (std::uint32_t i = 0; i < marks.size(); ++i) {
        if (marks[i] & inAll) hits.all.push_back(i);
        if (marks[i] & inName) hits.name.push_back(i);
    }
    return hits;
}

RetrievedContext::Component component(const GraphNode& node, const CodebaseGraph& graph) {
    RetrievedContext::Component c{node.id, node.name, rawValue(node.type), node.path, {}, {}, {}, {}};
    for (std::size_t i = 0; i < node.files.size() && i < 8; ++i) c.files.push_back(node.files[i]);
    for (std::size_t i = 0; i < node.symbols.size() && i < 10; ++i) {
        const auto& s = node.symbols[i];
        c.symbols.push_back(s.kind + " " + s.name + " (" + s.path + ":" + std::to_string(s.line) + ")");
    }
    for (std::size_t i = 0; i < node.routes.size() && i < 8; ++i)
        c.routes.push_back(node.routes[i].method + " " + node.routes[i].path);
    for (const auto& edge : graph.edges) {
        // Only edges that start at this node are listed, the first six in graph order. When the
        // target node is not found, its identifier stands in for the name, and a relation that is
        // not confirmed carries its verification in brackets.
        if (c.connectsTo.size() == 6) break;
        if (edge.source != node.id) continue;
        const GraphNode* target = graph.node(edge.target);
        std::string line = edge.relation + " " + (target ? target->name : edge.target);
        if (edge.verification != Verification::confirmed) line += " (" + rawValue(edge.verification) + ")";
        c.connectsTo.push_back(std::move(line));
    }
    return c;
}

std::vector<RetrievedContext::Component> components(const RequestAnalysis& analysis, const std::string& request,
                                                    const Terms& terms, const std::vector<std::string>& phrases,
                                                    const CodebaseGraph& graph) {
    const auto& nodes = graph.nodes;
    std::vector<std::uint8_t> marks(terms.words.size());
    std::vector<NodeHits> hits;
    hits.reserve(nodes.size());
    std::vector<std::size_t> frequency(terms.words.size(), 0);
    // This first pass adds one entry per node, so hits[n] belongs to nodes[n] in the scoring pass.
    // Scoring has to wait for it, because whether a term is common depends on all nodes, test
    // nodes included.
    for (const auto& node : nodes) {
        RunCancellation::check();
        hits.push_back(matchNode(node, terms, marks));
        for (auto i : hits.back().all) ++frequency[i];
    }
    // Only the request's own terms can be common to many nodes in a way that matters.
    std::vector<bool> common(terms.words.size(), false);
    // A term is common when more than 40 percent of the nodes hold it: of 5 nodes, 2 are not
    // enough and 3 are. In smaller graphs no term is treated as common.
    if (nodes.size() >= 5)
        for (std::size_t i = 0; i < frequency.size(); ++i)
            common[i] = static_cast<double>(frequency[i]) / static_cast<double>(nodes.size()) > 0.4;

    std::vector<std::string> foldedPhrases;
    for (const auto& p : phrases) foldedPhrases.push_back(text::foldCase(p));
    const bool mentionsApi = text::containsCaseInsensitive(request, "api");
    const bool mentionsDatabase = std::any_of(databaseWords().begin(), databaseWords().end(),
                                              [&](const std::string& w) { return terms.index.count(w) > 0; });

    struct Scored {
        std::int64_t score;
        std::size_t node;
    };
    std::vector<Scored> scored;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const GraphNode& node = nodes[n];
        if (node.type == ComponentType::test && analysis.taskType != TaskType::test) continue;
        auto uncommon = [&](const std::vector<std::uint32_t>& list) {
            return std::count_if(list.begin(), list.end(), [&](std::uint32_t i) { return !common[i]; });
        };
        const std::int64_t overlap = uncommon(hits[n].all);
        const std::int64_t nameOverlap = uncommon(hits[n].name);

        std::vector<std::string> foldedFiles;
        if (!phrases.empty())
            for (const auto& f : node.files) foldedFiles.push_back(text::foldCase(f));
        std::int64_t phraseHits = 0;
        for (std::size_t p = 0; p < phrases.size(); ++p) {
            // A phrase counts at most once per node. It may appear anywhere in a case-folded file
            // entry, but a symbol's name must equal it exactly, letter case included.
            bool inFile = std::any_of(foldedFiles.begin(), foldedFiles.end(),
                                      [&](const std::string& f) { return text::contains(f, foldedPhrases[p]); });
            bool isSymbol = std::any_of(node.symbols.begin(), node.symbols.end(),
                                        [&](const GraphSymbol& s) { return s.name == phrases[p]; });
            if (inFile || isSymbol) ++phraseHits;
        }

        // One shared term found only in the path or files does not qualify a node. The bonuses
        // below come after this test, so they can reorder qualified nodes but never admit one.
        if (phraseHits == 0 && nameOverlap == 0 && overlap < 2) continue;
        // Two uncommon terms, one of them in the name, and one phrase give 3 * 2 + 2 * 1 + 5 * 1 =
        // 13.
        std::int64_t score = 3 * overlap + 2 * nameOverlap + 5 * phraseHits;
        if (analysis.taskType == TaskType::ui && node.type == ComponentType::frontend) score += 1;
        if (mentionsApi && node.type == ComponentType::api) score += 1;
        if (mentionsDatabase && node.type == ComponentType::database) score += 2;
        scored.push_back({score, n});
    }

    // Equal scores fall back to the ascending identifier, so nodes with distinct identifiers come
    // out the same whatever their order in the graph.
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return nodes[a.node].id < nodes[b.node].id;
    });
    std::vector<RetrievedContext::Component> out;
    // The cut comes after sorting, so the best nodes survive and component, which walks the edges,
    // runs only for those returned.
    for (std::size_t i = 0; i < scored.size() && i < maxComponents; ++i)
        out.push_back(component(nodes[scored[i].node], graph));
    return out;
}

std::vector<std::string> selectNotes(const RequestAnalysis& analysis, const Terms& terms,
                                     const std::vector<std::string>& phrases, const std::vector<Note>& notes) {
    const bool mentionsNotes = text::matches(analysis.text, R"(\bnotes?)", true);
    std::vector<std::string> lowerPhrases;
    for (const auto& p : phrases) lowerPhrases.push_back(text::lower(p));

    std::vector<std::string> out;
    std::size_t budget = maxNotesCharacters;
    for (const Note& note : notes) {
        if (!note.includeInContext || budget == 0) continue;
        // A request that matches the notes pattern skips this relevance test. Otherwise a note
        // needs one phrase equal to a whole token of its own, or two shared terms outside
        // noteGenericWords.
        if (!mentionsNotes) {
            const std::set<std::string> noteTokens = tokens({note.title + " " + note.body});
            const bool phraseHit = std::any_of(lowerPhrases.begin(), lowerPhrases.end(),
                                               [&](const std::string& p) { return noteTokens.count(p) > 0; });
            const auto overlap = std::count_if(terms.words.begin(), terms.words.end(), [&](const std::string& t) {
                return noteTokens.count(t) > 0 && noteGenericWords().count(t) == 0;
            });
            if (!phraseHit && overlap < 2) continue;
        }
        // Sanitizing comes before cutting, so dropped lines use none of the budget and the
        // patterns see complete lines.
        auto text = sanitize(note.title + ": " + note.body);
        if (!text) continue;
        // Earlier notes use the budget first: with 100 characters left, notes of 70 and 50 come
        // out as 70 and 30, and later ones are skipped. The min below keeps the unsigned budget
        // from wrapping.
        std::string taken = text::length(*text) > budget ? text::prefix(*text, budget) : std::move(*text);
        budget -= std::min(budget, text::length(taken));
        out.push_back(std::move(taken));
    }
    return out;
}

}  // namespace

// The set merges repeats across all the texts and keeps the ascending order that Terms takes over.
std::set<std::string> tokens(const std::vector<std::string>& texts) {
    std::set<std::string> out;
    for (const auto& t : texts) forEachToken(t, [&](std::string&& token) { out.insert(std::move(token)); });
    return out;
}

std::optional<std::string> sanitize(std::string_view text) {
    static const std::vector<text::Regex> injections = [] {
        std::vector<text::Regex> compiled;
        for (const auto& p : injectionPatterns()) compiled.emplace_back(p);
        return compiled;
    }();
    // Each line break splits on its own, so CR LF leaves an empty line between the two.
    static const text::Regex lineBreak("[\\n\\r\\x{85}\\x{2028}\\x{2029}]");

    std::vector<std::string> kept;
    // The patterns must run before the angle brackets are removed, since the control-token pattern
    // looks for "<|" and "|>".
    for (auto& line : lineBreak.split(text)) {
        bool injected = std::any_of(injections.begin(), injections.end(),
                                    [&](const text::Regex& r) { return r.matches(line); });
        if (!injected) kept.push_back(std::move(line));
    }
    std::string joined = text::join(kept, "\n");
    joined.erase(std::remove_if(joined.begin(), joined.end(), [](char c) { return c == '<' || c == '>'; }),
                 joined.end());
    std::string result = text::trimWhitespaceAndNewlines(joined);
    // A note titled "Plan" with an empty body arrives as "Plan: " and is trimmed to "Plan:", so a
    // final colon counts as having no content. Longer text that ends in a colon is turned away
    // too.
    if (result.empty() || text::endsWith(result, ":")) return std::nullopt;
    return result;
}

RetrievedContext retrieve(const RequestAnalysis& analysis, std::string_view workspaceName,
                          const std::optional<CodebaseGraph>& graph, const std::vector<Note>& notes) {
    const std::string request = analysis.searchText();

    std::set<std::string> termSet = tokens({request});
    for (const auto& generic : genericWords()) termSet.erase(generic);
    const Terms terms(termSet);

    // Key terms such as "200ms", "3.5" or "4xx" do not become phrases: a phrase weighs 5 and
    // matches inside file entries, where a bare number could hit unrelated files. They can still
    // count as ordinary terms.
    static const text::Regex measure(R"(^(?:\d+(?:\.\d+)?(?:ms|s|px|%|mb|gb|kb)?|[1-5]xx)$)", true);
    std::vector<std::string> phrases;
    for (const auto& term : analysis.keyTerms)
        if (text::length(term) >= 3 && !measure.matches(term)) phrases.push_back(term);

    RetrievedContext context;
    context.workspaceName = std::string(workspaceName);
    // Tells a workspace without a graph from one where nothing matched, as both leave the
    // components empty. Notes are selected in either case.
    context.analyzed = graph.has_value();
    if (graph) {
        context.components = components(analysis, request, terms, phrases, *graph);
        for (const auto& language : graph->metadata.languages)
            if (language.analyzed && named(language.name, request)) context.languages.push_back(language.name);
        for (const auto& framework : graph->metadata.frameworks)
            if (named(framework.name, request)) context.frameworks.push_back(framework.name);
    }
    context.notes = selectNotes(analysis, terms, phrases, notes);
    return context;
}

}  // namespace lumeno::ContextRetriever
